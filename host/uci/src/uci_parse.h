// The UCI file parser on a memory buffer, so that it can be driven without
// files. uci_load and uci_import read their file or stream whole and hand
// its bytes here.
#pragma once

#include <cstddef>

#include <uci.h>

// Where a strict parse failed, kept in ctx->pctx until the next parse or
// the end of the context, as libuci keeps it.
struct uci_parse_context {
	const char *reason;
	int line;
	size_t byte;
};

// Parses the LENGTH bytes at TEXT (any bytes, no terminator needed) as the
// package NAME and appends it to ctx->root. With UCI_FLAG_STRICT set the
// first statement that fails fails the whole package with UCI_ERR_PARSE,
// and ctx->pctx then tells where; without it the rest of that statement's
// line is skipped. On failure nothing is added and *PACKAGE (when PACKAGE
// is not null) is set to null. Sets ctx->err to the result.
int uci_parse_buffer(uci_context *ctx, const char *name, const char *text, size_t length,
                     uci_package **package);

// Forgets the position ctx->pctx holds, if any.
void uci_discard_parse_error(uci_context *ctx);
