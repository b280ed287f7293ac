/*
 * Looks up the "mirror" list in the site's section, and in the branch's only when that is empty;
 * the two are never merged.
 */
#include "cli/configured_mirrors.h"

#include <cstdio>
#include <cstdlib>

#include "cli/uci_lookup.h"
#include "util/results.h"

void read_configured_mirrors(uci_context *ctx, uci_section *site, fetch_settings *settings)
{
	settings->mirrors = lookup_list_option(ctx, site, "mirror", &settings->mirror_count);
	if (settings->mirror_count > 0)
		return;

	free(settings->mirrors);
	settings->mirrors = nullptr;
	// Without a branch the count is still 0 from the first lookup, so the error below is reached.
	if (uci_section *branch = resolve_branch(ctx))
		settings->mirrors = lookup_list_option(ctx, branch, "mirror", &settings->mirror_count);
	if (settings->mirror_count == 0) {
		fputs("vantrel-fetch: error: no mirrors configured, and the kestrune branch has none either\n",
		      stderr);
		exit(RESULT_CONFIG_ERROR);
	}
}
