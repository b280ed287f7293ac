#include "cli/site_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/config_diagnostics.h"
#include "cli/uci_lookup.h"
#include "util/printable_text.h"
#include "util/results.h"

uci_context *open_uci_context()
{
	uci_context *ctx = uci_alloc_context();
	if (!ctx) {
		fputs("vantrel-fetch: error: failed to allocate UCI context\n", stderr);
		abort();
	}
	// Clears the strict bit alone and keeps the other default flags; the cast is needed because
	// the masking yields an integer.
	ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
	return ctx;
}

// A misspelt option would otherwise go unread without a word, and the
// branch's value, or none, be taken instead of the one meant.
static void warn_about_unknown_options(uci_section *settings)
{
	uci_element *option;
	uci_foreach_element(&settings->options, option) {
		if (strcmp(option->name, "mirror") != 0 && strcmp(option->name, "pubkey") != 0 &&
		    strcmp(option->name, "good_signatures") != 0) {
			char *shown = printable_copy(option->name);
			fprintf(stderr, "vantrel-fetch: warning: ignoring unknown option '%s' in vantrel.settings\n",
				shown);
			free(shown);
		}
	}
}

uci_section *load_site_settings(uci_context *ctx)
{
	uci_package *site = nullptr;
	if (load_package(ctx, "vantrel", &site) != UCI_OK) {
		fputs("vantrel-fetch: error: unable to load UCI package vantrel\n", stderr);
		exit(RESULT_CONFIG_ERROR);
	}
	uci_element *settings = lookup_child(ctx, site, "settings");
	// The null test must come first, as uci_to_section computes an address from the element it is
	// given.
	if (!settings || strcmp(uci_to_section(settings)->type, "vantrel") != 0) {
		fputs("vantrel-fetch: error: unable to load UCI settings\n", stderr);
		exit(RESULT_CONFIG_ERROR);
	}
	warn_about_unknown_options(uci_to_section(settings));
	return uci_to_section(settings);
}
