#include <string_view>

#include "transfer.h"

namespace {

bool is_followed_status(int status)
{
	return status == 301 || status == 302 || status == 307;
}

bool has_http_scheme(CURLU *url)
{
	char *scheme = nullptr;
	if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
		return false;
	// curl gives the scheme in lower case.
	const std::string_view name = scheme;
	const bool http = name == "http" || name == "https";
	curl_free(scheme);
	return http;
}

} // namespace

int uclient_http_redirect(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	if (!t->headers_reported || !is_followed_status(cl->status_code))
		return 0;
	const response_header *location = find_header(t, "location");
	if (!location || location->value.empty())
		return 0;

	CURLU *target = curl_url_dup(t->url);
	if (!target)
		return -1;
	// A relative Location is resolved against the URL of this request.
	if (curl_url_set(target, CURLUPART_URL, location->value.c_str(), 0) != CURLUE_OK ||
	    !has_http_scheme(target)) {
		curl_url_cleanup(target);
		return 0;
	}
	curl_url_cleanup(t->url);
	t->url = target;
	return start_request(cl) ? 1 : -1;
}
