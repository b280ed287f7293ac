// A URL as messages show it.
#pragma once

// A NUL-terminated copy of URL from checked_alloc, for the caller to free,
// in which everything from where user information can begin (after the
// scheme and its slashes) to the last '@' stands as ***. A password with a
// '/' in it, a scheme with one slash or none at all are all covered, and
// so, at the price of a path shown in part, is an '@' in the path.
char *masked_url(const char *url);
