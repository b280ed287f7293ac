/*
 * Cuts an http or https URL into pointers and lengths within the caller's string, which must
 * therefore outlive the parts. The authority is bounded first, then user information comes off its
 * front and the port off its back. same_origin cuts two URLs this way and compares them without
 * regard to user information or path.
 */
#include "util/url_parts.h"

#include <cstring>
#include <string_view>
#include <strings.h>

namespace {

const char HTTP[] = "http://";
const char HTTPS[] = "https://";

bool starts_with(const char *text, const char *prefix)
{
	return strncmp(text, prefix, strlen(prefix)) == 0;
}

const char *last_of(const char *begin, const char *end, char c)
{
	// AT stays one past the byte tested, so END is not read and an empty range gives null.
	for (const char *at = end; at > begin; at--)
		if (at[-1] == c)
			return at - 1;
	return nullptr;
}

// The port as the connection uses it.
std::string_view effective_port(const url_parts &parts)
{
	if (parts.port)
		return {parts.port, parts.port_length};
	return parts.https ? "443" : "80";
}

} // namespace

bool read_url_parts(const char *url, url_parts *parts)
{
	if (starts_with(url, HTTPS)) {
		parts->https = true;
		parts->authority = url + strlen(HTTPS);
	} else if (starts_with(url, HTTP)) {
		parts->https = false;
		parts->authority = url + strlen(HTTP);
	} else {
		return false;
	}
	const char *end = parts->authority + strcspn(parts->authority, "/");
	parts->path = end;
	parts->userinfo_end = last_of(parts->authority, end, '@');
	const char *host = parts->userinfo_end ? parts->userinfo_end + 1 : parts->authority;

	parts->port = nullptr;
	parts->port_length = 0;
	const char *host_end = end;
	// Brackets go first because an address has colons of its own: "[::1]:8080" gives "::1" and
	// "8080", while the last colon of "[::1]" would leave "[:" as host.
	if (*host == '[') {
		const char *bracket = last_of(host, end, ']');
		if (!bracket)
			return false;
		host++;
		host_end = bracket;
		if (bracket + 1 < end && bracket[1] == ':')
			parts->port = bracket + 2;
	} else if (const char *colon = last_of(host, end, ':')) {
		host_end = colon;
		parts->port = colon + 1;
	}
	if (parts->port)
		parts->port_length = static_cast<size_t>(end - parts->port);
	parts->host = host;
	parts->host_length = static_cast<size_t>(host_end - host);
	return true;
}

bool same_origin(const char *a, const char *b)
{
	url_parts first;
	url_parts second;
	if (!read_url_parts(a, &first) || !read_url_parts(b, &second))
		return false;
	// Hosts are not NUL-terminated, so equal lengths must be established before strncasecmp.
	return first.https == second.https && first.host_length == second.host_length &&
	       strncasecmp(first.host, second.host, first.host_length) == 0 &&
	       effective_port(first) == effective_port(second);
}
