#include "util/masked_url.h"

#include <cstdio>
#include <cstring>

#include "util/checked_alloc.h"

namespace {

const char MASK[] = "***";

// Where the host part of URL starts: after the scheme's "://", or at the
// start when there is none.
const char *host_part(const char *url)
{
	// "://" found holds a '/', so strchr finds one; the scheme's comes first.
	const char *scheme_end = strstr(url, "://");
	return scheme_end && scheme_end < strchr(url, '/') ? scheme_end + 3 : url;
}

} // namespace

char *masked_url(const char *url)
{
	const char *host = host_part(url);
	// The host part ends at the first '/'.
	const auto *at = static_cast<const char *>(memrchr(host, '@', strcspn(host, "/")));
	const size_t size = strlen(url) + sizeof MASK;
	auto *shown = static_cast<char *>(checked_alloc(size));
	if (at)
		snprintf(shown, size, "%.*s%s%s", static_cast<int>(host - url), url, MASK, at);
	else
		snprintf(shown, size, "%s", url);
	return shown;
}
