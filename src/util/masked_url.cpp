#include "util/masked_url.h"

#include <cstdio>
#include <cstring>

#include "util/checked_alloc.h"

namespace {

const char MASK[] = "***";

bool is_letter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_scheme_character(char c)
{
	return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where user information can begin, however the URL is written: after a
// scheme that a '/' follows ("http://", "http:/", "file:///") and after the
// slashes that follow it or start the text ("//host").
const char *user_information_start(const char *url)
{
	const char *at = url;
	if (is_letter(*at)) {
		const char *end = at + 1;
		while (is_scheme_character(*end))
			end++;
		if (end[0] == ':' && end[1] == '/')
			at = end + 1;
	}
	while (*at == '/')
		at++;
	return at;
}

} // namespace

char *masked_url(const char *url)
{
	const char *start = user_information_start(url);
	const char *at = strrchr(start, '@');
	const size_t size = strlen(url) + sizeof MASK;
	auto *shown = static_cast<char *>(checked_alloc(size));
	if (at)
		snprintf(shown, size, "%.*s%s%s", static_cast<int>(start - url), url, MASK, at);
	else
		snprintf(shown, size, "%s", url);
	return shown;
}
