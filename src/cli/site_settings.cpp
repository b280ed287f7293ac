#include "cli/site_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/uci_lookup.h"
#include "util/results.h"

uci_context *open_uci_context()
{
	uci_context *ctx = uci_alloc_context();
	if (!ctx) {
		fputs("vantrel-fetch: error: failed to allocate UCI context\n", stderr);
		abort();
	}
	ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
	return ctx;
}

uci_section *load_site_settings(uci_context *ctx)
{
	uci_package *site = nullptr;
	if (uci_load(ctx, "vantrel", &site) != UCI_OK) {
		fputs("vantrel-fetch: error: unable to load UCI package vantrel\n", stderr);
		exit(RESULT_CONFIG_ERROR);
	}
	uci_element *settings = lookup_child(ctx, site, "settings");
	if (!settings || strcmp(uci_to_section(settings)->type, "vantrel") != 0) {
		fputs("vantrel-fetch: error: unable to load UCI settings\n", stderr);
		exit(RESULT_CONFIG_ERROR);
	}
	return uci_to_section(settings);
}
