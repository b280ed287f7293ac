#include <cstdlib>

#include "cli/command_line.h"
#include "cli/configured_mirrors.h"
#include "cli/mirror_order.h"
#include "cli/seed_random.h"
#include "cli/site_settings.h"
#include "cli/trust_sources.h"
#include "cli/trust_set.h"
#include "util/termination_signals.h"

// The whole configuration is read, and every problem of it reported, before
// the first download. The UCI context and the arrays that point into it
// live until the process ends.
int main(int argc, char **argv)
{
	fetch_settings settings{};
	const bool mirrors_given = read_command_line(argc, argv, &settings);

	uci_context *ctx = open_uci_context();
	uci_section *site = load_site_settings(ctx);
	if (!mirrors_given)
		read_configured_mirrors(ctx, site, &settings);

	size_t key_text_count = 0;
	const char **key_texts = read_trust_sources(ctx, site, &settings, &key_text_count);
	load_public_keys(key_texts, key_text_count, &settings);
	free(key_texts);
	require_enough_keys(&settings);

	seed_random();
	init_loop_taking_over_termination_signals();
	return try_mirrors(&settings, mirrors_given);
}
