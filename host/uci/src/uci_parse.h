// The UCI file parser on a memory buffer, so that it can be driven without
// files. uci_load reads confdir/NAME and hands its bytes here.
#pragma once

#include <cstddef>

#include <uci.h>

// Parses the LENGTH bytes at TEXT (any bytes, no terminator needed) as the
// package NAME and appends it to ctx->root. With UCI_FLAG_STRICT set a
// malformed statement fails the whole package with UCI_ERR_PARSE; without
// it the statement is skipped. On failure nothing is added and *PACKAGE
// (when PACKAGE is not null) is set to null.
int uci_parse_buffer(uci_context *ctx, const char *name, const char *text, size_t length,
                     uci_package **package);
