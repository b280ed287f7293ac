#include <string_view>

#include "transfer.h"

CURLU *parse_http_url(const char *text)
{
	// The real client knows its URLs by these prefixes, compared with
	// case, and refuses any other.
	const std::string_view url_text = text;
	if (url_text.rfind("http://", 0) != 0 && url_text.rfind("https://", 0) != 0)
		return nullptr;
	CURLU *url = curl_url();
	if (!url)
		return nullptr;
	// It sends the path as it was given, dot segments and all.
	if (curl_url_set(url, CURLUPART_URL, text, CURLU_PATH_AS_IS) != CURLUE_OK) {
		curl_url_cleanup(url);
		return nullptr;
	}
	return url;
}

std::string url_part(CURLU *url, CURLUPart part, unsigned int flags)
{
	char *text = nullptr;
	if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
		return "";
	std::string value = text;
	curl_free(text);
	return value;
}
