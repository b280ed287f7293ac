#include "http/fetch.h"

#include <cstdint>

#include "http/fetch_context_access.h"

int fetch_read(struct uclient *cl, char *buf, int len)
{
	fetch_context *ctx = context_of(cl);
	// Past the end of a chunked body the client would take whatever
	// follows for more chunks.
	if (cl->data_eof)
		return 0;
	const int got = uclient_read(cl, buf, len);
	if (got < 0)
		return got;

	// A mirror can stream bytes that the reader drops without ever reaching
	// a limit of its own; the counter must not wrap and hide a length
	// mismatch.
	if (got > INT32_MAX - ctx->downloaded) {
		end_download(ctx, FETCH_ERR_SIZE_MISMATCH);
		return -1;
	}
	ctx->downloaded += got;
	if (ctx->expected_length >= 0 && ctx->downloaded > ctx->expected_length) {
		end_download(ctx, FETCH_ERR_SIZE_MISMATCH);
		return -1;
	}
	return got;
}
