// Reading one header of the response whose headers are in.
#pragma once

#include "util/libraries.h"

// The value of the header NAME (lower case, as the client stores it) in the
// client's meta, or null when the response has none.
inline const char *response_header(struct uclient *cl, const char *name)
{
	const blobmsg_policy policy = {name, BLOBMSG_TYPE_STRING};
	blob_attr *header = nullptr;
	blobmsg_parse(&policy, 1, &header, blob_data(cl->meta), blob_len(cl->meta));
	return header ? blobmsg_get_string(header) : nullptr;
}
