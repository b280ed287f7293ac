// A URL as messages show it.
#pragma once

// A NUL-terminated copy of URL from checked_alloc, for the caller to free,
// in which a user name and password (everything before the last '@' of
// the host part, where the client takes them from) stand as ***, so that
// no log keeps them.
char *masked_url(const char *url);
