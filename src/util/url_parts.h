// A URL cut where libuclient cuts it, for the parts of a request that the
// tool decides itself: credentials, and which redirects may carry them.
#pragma once

#include <cstddef>

struct url_parts {
	bool https;
	// just after "://"
	const char *authority;
	// the last '@' of the authority, or null: everything before it is user
	// information, so that what is left holds no '@' the client could take
	// for more of it
	const char *userinfo_end;
	// without the brackets of a literal IPv6 address
	const char *host;
	size_t host_length;
	// null when the URL names none
	const char *port;
	size_t port_length;
	// the first '/' after the authority, or the end of the URL
	const char *path;
};

// False unless URL begins with "http://" or "https://" (in lower case, as
// the client knows them) and has a host the client can read.
bool read_url_parts(const char *url, url_parts *parts);

// Whether the two URLs name the same scheme, host (in any case) and port
// (a port left out is the scheme's own). False when either is unreadable.
bool same_origin(const char *a, const char *b);
