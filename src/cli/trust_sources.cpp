#include "cli/trust_sources.h"

#include <cstdio>
#include <cstdlib>

#include "cli/uci_lookup.h"
#include "util/results.h"

namespace {

uci_section *require_branch(uci_context *ctx)
{
	uci_section *branch = resolve_branch(ctx);
	if (!branch) {
		fputs("vantrel-fetch: error: no kestrune branch configured to take the keys and the "
		      "signature threshold from, and none given in the site configuration\n",
		      stderr);
		exit(RESULT_CONFIG_ERROR);
	}
	return branch;
}

// The site listed no keys: its empty array gives way to the branch's list.
const char **take_branch_keys(uci_context *ctx, uci_section *branch, const char **site_texts,
			      size_t *count)
{
	free(site_texts);
	return lookup_list_option(ctx, branch, "pubkey", count);
}

} // namespace

const char **read_trust_sources(uci_context *ctx, uci_section *site, fetch_settings *settings,
				size_t *key_text_count)
{
	const bool site_has_threshold = lookup_string_option(ctx, site, "good_signatures") != nullptr;
	const char **texts = lookup_list_option(ctx, site, "pubkey", key_text_count);

	// The order of the steps decides which error comes first when several
	// things are missing.
	if (!site_has_threshold) {
		uci_section *branch = require_branch(ctx);
		settings->threshold = read_threshold(ctx, branch);
		if (*key_text_count == 0)
			texts = take_branch_keys(ctx, branch, texts, key_text_count);
	} else {
		if (*key_text_count == 0)
			texts = take_branch_keys(ctx, require_branch(ctx), texts, key_text_count);
		settings->threshold = read_threshold(ctx, site);
	}
	return texts;
}
