#include "http/url_credentials.h"

#include <cstdlib>
#include <cstring>

#include "util/checked_alloc.h"
#include "util/libraries.h"
#include "util/url_parts.h"

namespace {

const char BASIC[] = "Basic ";

// Null when a percent escape does not read.
char *basic_authorization(const char *userinfo, size_t length)
{
	char *decoded = checked_copy(userinfo, length);
	const int decoded_length = uclient_urldecode(decoded, decoded, false);
	char *value = nullptr;
	if (decoded_length >= 0) {
		const size_t size = sizeof BASIC - 1 + B64_ENCODE_LEN(static_cast<size_t>(decoded_length));
		value = static_cast<char *>(checked_alloc(size));
		memcpy(value, BASIC, sizeof BASIC - 1);
		b64_encode(decoded, static_cast<size_t>(decoded_length), value + sizeof BASIC - 1,
			   size - (sizeof BASIC - 1));
	}
	free(decoded);
	return value;
}

} // namespace

bool take_credentials(const char *url, url_credentials *credentials)
{
	url_parts parts;
	if (!read_url_parts(url, &parts))
		return false;
	credentials->authorization = nullptr;
	if (!parts.userinfo_end) {
		credentials->url = checked_copy(url, strlen(url));
		return true;
	}
	// An empty one ("http://@host/") has nothing to send.
	const size_t userinfo_length = static_cast<size_t>(parts.userinfo_end - parts.authority);
	if (userinfo_length > 0) {
		credentials->authorization = basic_authorization(parts.authority, userinfo_length);
		if (!credentials->authorization)
			return false;
	}
	const size_t before = static_cast<size_t>(parts.authority - url);
	const char *after = parts.userinfo_end + 1;
	const size_t after_length = strlen(after);
	credentials->url = static_cast<char *>(checked_alloc(before + after_length + 1));
	memcpy(credentials->url, url, before);
	memcpy(credentials->url + before, after, after_length + 1);
	return true;
}

void release_credentials(url_credentials *credentials)
{
	free(credentials->url);
	free(credentials->authorization);
	credentials->url = nullptr;
	credentials->authorization = nullptr;
}
