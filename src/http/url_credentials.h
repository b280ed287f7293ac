// The user information of a mirror URL, which the tool sends itself: the
// client's own handling sends it to any host a redirect names and retries
// a 401 on a connection it does not check.
#pragma once

struct url_credentials {
	// the URL without its user information, from checked_alloc
	char *url;
	// "Basic " and the base64 of the user information, percent escapes
	// decoded, from checked_alloc; null when the URL has none
	char *authorization;
};

// False, with nothing allocated, when URL is no http:// or https:// URL the
// client can read, or its user information holds a broken percent escape.
bool take_credentials(const char *url, url_credentials *credentials);

void release_credentials(url_credentials *credentials);
