// Where a redirect leads.
#pragma once

// The URL that LOCATION names from the URL REQUEST_URL (which the tool
// made, so readable and without user information), resolved as libuclient
// resolves it: a Location holding "://" is taken whole, one starting with
// '/' replaces the path, any other is appended to the whole path as to a
// directory. From checked_alloc, for the caller to free.
char *redirect_target(const char *request_url, const char *location);
