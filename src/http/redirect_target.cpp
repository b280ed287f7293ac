#include "http/redirect_target.h"

#include <cstring>

#include "util/checked_alloc.h"
#include "util/url_parts.h"

char *redirect_target(const char *request_url, const char *location)
{
	const size_t location_length = strlen(location);
	if (strstr(location, "://"))
		return checked_copy(location, location_length);

	url_parts parts;
	read_url_parts(request_url, &parts);
	const size_t origin_length = static_cast<size_t>(parts.path - request_url);
	const char *path = *parts.path ? parts.path : "/";
	size_t directory_length = 0;
	bool add_slash = false;
	if (location[0] != '/') {
		directory_length = strcspn(path, "?#");
		add_slash = directory_length == 0 || path[directory_length - 1] != '/';
	}

	auto *target = static_cast<char *>(
		checked_alloc(origin_length + directory_length + add_slash + location_length + 1));
	char *end = target;
	memcpy(end, request_url, origin_length);
	end += origin_length;
	memcpy(end, path, directory_length);
	end += directory_length;
	if (add_slash)
		*end++ = '/';
	memcpy(end, location, location_length + 1);
	return target;
}
