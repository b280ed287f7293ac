// uci_get_errorstr: the texts of the real library's error codes, and of
// where a parse failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <uci.h>

#include "uci_parse.h"

// Indexed by the UCI_ERR codes, so the order must follow their enum: entry 3 belongs to
// UCI_ERR_NOTFOUND.
static const char *const error_texts[] = {
	"Success",      "Out of memory", "Invalid argument", "Entry not found",
	"I/O error",    "Parse error",   "Duplicate entry",  "Unknown error",
};

extern "C" void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *prefix)
{
	int err = ctx ? ctx->err : UCI_ERR_INVAL;
	// A code outside 0 to 7 would index past the table.
	if (err < 0 || err > UCI_ERR_UNKNOWN)
		err = UCI_ERR_UNKNOWN;
	std::string text;
	if (prefix)
		text = std::string(prefix) + ": ";
	text += error_texts[err];
	if (ctx && ctx->pctx && err == UCI_ERR_PARSE) {
		char position[64];
		std::snprintf(position, sizeof position, ") at line %d, byte %zu", ctx->pctx->line, ctx->pctx->byte);
		text = text + " (" + ctx->pctx->reason + position;
	}
	*dest = static_cast<char *>(std::malloc(text.size() + 1));
	if (*dest)
		std::memcpy(*dest, text.c_str(), text.size() + 1);
}
