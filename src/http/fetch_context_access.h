// How the download's pieces find the record of the running download.
#pragma once

#include "http/fetch.h"

inline fetch_context *context_of(struct uclient *cl)
{
	return static_cast<fetch_context *>(cl->priv);
}

// Every outcome is stored the same way: the code replaces any earlier one
// and the event loop stops, which returns control to http_fetch.
inline void end_download(fetch_context *ctx, int32_t code)
{
	ctx->error_code = code;
	uloop_cancelled = true;
}
