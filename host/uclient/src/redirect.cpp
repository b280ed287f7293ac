#include <string>
#include <string_view>

#include "ssl_context.h"
#include "transfer.h"

namespace {

bool is_followed_status(int status)
{
	return status == 301 || status == 302 || status == 307;
}

// The target of LOCATION from the request to URL, by the real client's
// rule: a location with "://" in it is a URL of its own; one that starts
// with "/" replaces the path; any other is appended to the request's path
// (without its query) as if that were a directory, with nothing resolved,
// so "b" from /a/x is /a/x/b and "../b" stays as it is.
CURLU *resolve_location(CURLU *url, const std::string &location)
{
	if (location.find("://") != std::string::npos)
		return parse_http_url(location.c_str());

	std::string path;
	if (location.rfind("/", 0) == 0) {
		path = location;
	} else {
		path = url_part(url, CURLUPART_PATH);
		if (path.empty() || path.back() != '/')
			path += '/';
		path += location;
	}
	const std::string port = url_part(url, CURLUPART_PORT);
	const std::string target = url_part(url, CURLUPART_SCHEME) + "://" + url_part(url, CURLUPART_HOST) +
				   (port.empty() ? "" : ":" + port) + path;
	return parse_http_url(target.c_str());
}

} // namespace

int uclient_http_redirect(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	if (!t->headers_reported || !is_followed_status(cl->status_code))
		return 0;
	const response_header *location = find_header(t, "location");
	if (!location)
		return 0;

	CURLU *target = resolve_location(t->url, location->value);
	if (!target)
		return 0;
	curl_url_cleanup(t->url);
	t->url = target;
	// An https:// target without a context fails before any connection.
	if (lacks_tls_for(t, target) || !connects_within(target, cl->timeout_msecs))
		return -1;
	return start_request(cl) ? 1 : -1;
}
