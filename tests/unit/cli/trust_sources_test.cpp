/*
 * Checks where read_trust_sources takes the signature threshold and the keys from: the site
 * section first, and the kestrune branch for whatever the site lacks. Each case writes its
 * packages through configure(), looks up the site section and makes the call. Failing settings run
 * in a death test, which compares exit code and message. configure() has to come before section(),
 * because it frees the context that earlier sections belong to.
 */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/trust_sources.h"
#include "uci_fixture.h"

namespace {

// Each case starts from a fresh context over a rewritten directory.
class TrustSources : public UciFixture {
protected:
	void configure(const char *site, const char *kestrune)
	{
		// A context keeps the packages it has loaded, so without a new one the second case would
		// still see the first case's text. TearDown frees the last one.
		uci_free_context(ctx);
		ctx = uci_alloc_context();
		uci_set_confdir(ctx, dir.c_str());
		write_package("vantrel", site);
		// Null stands for no kestrune package at all; the file of an earlier case has to go, or it
		// would be loaded instead.
		if (kestrune)
			write_package("kestrune", kestrune);
		else
			std::remove((dir + "/kestrune").c_str());
	}
};

// Threshold 3 and 'branch-key' differ from the site's 2 and 'site-key', so a result shows which
// source it came from.
const char BRANCH_WITH_BOTH[] = "config kestrune 'settings'\n"
				"\toption branch 'stable'\n"
				"config branch 'stable'\n"
				"\toption good_signatures '3'\n"
				"\tlist pubkey 'branch-key'\n";

TEST_F(TrustSources, ThresholdAndKeysFallBackToTheBranchIndependently)
{
	struct source_case {
		const char *what;
		const char *site;
		const char *kestrune;
		unsigned long threshold;
		std::vector<std::string> keys;
		int kestrune_loads;
	};
	const source_case cases[] = {
		{"site has both: kestrune, even broken, is never read",
		 "config vantrel 'settings'\n\toption good_signatures '2'\n\tlist pubkey 'site-key'\n",
		 "this is no UCI file {", 2, {"site-key"}, 0},
		{"site keys only: the branch gives the threshold, not its keys",
		 "config vantrel 'settings'\n\tlist pubkey 'site-key'\n", BRANCH_WITH_BOTH, 3,
		 {"site-key"}, 1},
		{"site threshold only: the branch gives the keys",
		 "config vantrel 'settings'\n\toption good_signatures '2'\n", BRANCH_WITH_BOTH, 2,
		 {"branch-key"}, 1},
		{"a threshold written as a list counts as absent",
		 "config vantrel 'settings'\n\tlist good_signatures '2'\n\tlist pubkey 'site-key'\n",
		 BRANCH_WITH_BOTH, 3, {"site-key"}, 1},
		{"site has neither", "config vantrel 'settings'\n", BRANCH_WITH_BOTH, 3, {"branch-key"}, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		configure(c.site, c.kestrune);
		fetch_settings settings{};
		size_t count = 0;
		const char **texts = read_trust_sources(ctx, section("vantrel", "settings"), &settings, &count);
		EXPECT_EQ(settings.threshold, c.threshold);
		// Copying into strings compares the contents rather than the pointers. Only the array is
		// freed afterwards, not the texts it points to.
		EXPECT_EQ(std::vector<std::string>(texts, texts + count), c.keys);
		// When both values come from the branch, one loaded package is still expected, not one for
		// each value.
		EXPECT_EQ(loaded_count("kestrune"), c.kestrune_loads);
		free(texts);
	}
}

TEST_F(TrustSources, MissingBranchOrThresholdEndsTheRun)
{
	// The message is the same whether the threshold, the keys or both are needed from the branch.
	const std::string no_branch =
		"vantrel-fetch: error: no kestrune branch configured to take the keys and the signature "
		"threshold from, and none given in the site configuration\n";
	struct failure_case {
		const char *what;
		const char *site;
		const char *kestrune;
		std::string message;
	};
	const failure_case cases[] = {
		{"threshold needed, no kestrune", "config vantrel 'settings'\n\tlist pubkey 'k'\n",
		 nullptr, no_branch},
		{"keys needed, no kestrune", "config vantrel 'settings'\n\toption good_signatures '2'\n",
		 nullptr, no_branch},
		{"keys needed: the branch is missed before the bad site threshold",
		 "config vantrel 'settings'\n\toption good_signatures '0'\n", nullptr, no_branch},
		{"branch without a threshold", "config vantrel 'settings'\n\tlist pubkey 'k'\n",
		 "config kestrune 'settings'\n\toption branch 'stable'\nconfig branch 'stable'\n",
		 "vantrel-fetch: error: unable to load option 'good_signatures'\n"},
		{"branch keys written as a single value",
		 "config vantrel 'settings'\n\toption good_signatures '2'\n",
		 "config kestrune 'settings'\n\toption branch 'stable'\nconfig branch 'stable'\n"
		 "\toption pubkey 'k'\n",
		 "vantrel-fetch: error: invalid value for option 'pubkey'\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		configure(c.site, c.kestrune);
		uci_section *site = section("vantrel", "settings");
		fetch_settings settings{};
		size_t count;
		// The call exits in a child process, so the context here stays as it was and the loop can
		// go on. count needs no start value, as no result is read.
		EXPECT_EXIT(read_trust_sources(ctx, site, &settings, &count), ::testing::ExitedWithCode(1),
			    exactly(c.message));
	}
}

} // namespace
