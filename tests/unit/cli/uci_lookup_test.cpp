/*
 * Tries the UCI lookups one layer at a time: a child by name, string and list options, then the
 * branch that the kestrune settings point to. Cases write package text through the fixture, load
 * it and compare what the lookup returns; the one that must end the run does so in a death test.
 * Loaded packages stay in their context, which some cases rely on and others avoid with a context
 * of their own.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/uci_lookup.h"
#include "uci_fixture.h"

namespace {

using UciLookup = UciFixture;

std::vector<std::string> entries(const char **values, size_t count)
{
	return std::vector<std::string>(values, values + count);
}

TEST_F(UciLookup, ChildrenAreFoundByExactName)
{
	write_package("vantrel", "config vantrel 'settings'\n"
				 "\toption good_signatures '2'\n");
	uci_package *package = nullptr;
	ASSERT_EQ(uci_load(ctx, "vantrel", &package), UCI_OK);

	uci_element *settings = lookup_child(ctx, package, "settings");
	ASSERT_NE(settings, nullptr);
	EXPECT_STREQ(settings->name, "settings");
	// A different case and a mere prefix both have to miss.
	EXPECT_EQ(lookup_child(ctx, package, "Settings"), nullptr);
	EXPECT_EQ(lookup_child(ctx, package, "setting"), nullptr);

	uci_section *section = uci_to_section(settings);
	uci_element *option = lookup_child(ctx, section, "good_signatures");
	ASSERT_NE(option, nullptr);
	EXPECT_STREQ(option->name, "good_signatures");
	// "settings" is the name of the section itself, not of an option in it, so a search inside the
	// section finds nothing.
	EXPECT_EQ(lookup_child(ctx, section, "settings"), nullptr);
}

TEST_F(UciLookup, StringOptionIgnoresListsAndMissingOptions)
{
	write_package("vantrel", "config vantrel 'settings'\n"
				 "\toption branch 'stable'\n"
				 "\tlist mirror 'http://a'\n");
	uci_section *settings = section("vantrel", "settings");
	EXPECT_STREQ(lookup_string_option(ctx, settings, "branch"), "stable");
	// A list gives null just as the absent 'pubkey' does, so a caller cannot tell the two apart by
	// the result.
	EXPECT_EQ(lookup_string_option(ctx, settings, "mirror"), nullptr);
	EXPECT_EQ(lookup_string_option(ctx, settings, "pubkey"), nullptr);
}

TEST_F(UciLookup, ListOptionGivesEntriesInOrder)
{
	write_package("vantrel", "config vantrel 'settings'\n"
				 "\tlist mirror 'http://b'\n"
				 "\tlist mirror 'http://a'\n"
				 "\tlist mirror 'http://b'\n");
	uci_section *settings = section("vantrel", "settings");

	// 99 is a value the call has to overwrite, with 3 here and with 0 for the missing option
	// below.
	size_t count = 99;
	const char **mirrors = lookup_list_option(ctx, settings, "mirror", &count);
	ASSERT_NE(mirrors, nullptr);
	EXPECT_EQ(entries(mirrors, count),
		  (std::vector<std::string>{"http://b", "http://a", "http://b"}));
	free(mirrors);

	count = 99;
	EXPECT_EQ(lookup_list_option(ctx, settings, "pubkey", &count), nullptr);
	EXPECT_EQ(count, 0u);
}

TEST_F(UciLookup, ListOptionWrittenAsSingleValueEndsTheRun)
{
	write_package("vantrel", "config vantrel 'settings'\n"
				 "\toption mirror 'http://a'\n");
	uci_section *settings = section("vantrel", "settings");
	size_t count;
	// A single value is an error here, unlike a missing option, which gives null and a count of 0.
	EXPECT_EXIT(lookup_list_option(ctx, settings, "mirror", &count), ::testing::ExitedWithCode(1),
		    exactly("vantrel-fetch: error: invalid value for option 'mirror'\n"));
}

const char GOOD_BRANCH[] = "config kestrune 'settings'\n"
			   "\toption branch 'stable'\n"
			   "config branch 'stable'\n"
			   "\tlist mirror 'http://branch'\n";

TEST_F(UciLookup, BranchIsTheSectionThatKestruneSettingsName)
{
	write_package("kestrune", GOOD_BRANCH);
	uci_section *branch = resolve_branch(ctx);
	ASSERT_NE(branch, nullptr);
	EXPECT_STREQ(branch->e.name, "stable");
	EXPECT_STREQ(branch->type, "branch");
}

TEST_F(UciLookup, BranchIsAbsentUnlessEveryLinkHolds)
{
	struct branch_case {
		const char *what;
		const char *kestrune;
	};
	// A branch needs a settings section, a string option in it, a section of that name, and the
	// type "branch". Each case breaks one of these links while a section called 'stable' still
	// exists, so finding that section alone is not enough.
	const branch_case cases[] = {
		{"no settings section",
		 "config branch 'stable'\n"},
		{"branch written as a list",
		 "config kestrune 'settings'\n\tlist branch 'stable'\n"
		 "config branch 'stable'\n"},
		{"branch option missing",
		 "config kestrune 'settings'\n\toption other 'stable'\n"
		 "config branch 'stable'\n"},
		{"branch names no section",
		 "config kestrune 'settings'\n\toption branch 'beta'\n"
		 "config branch 'stable'\n"},
		{"named section of another type",
		 "config kestrune 'settings'\n\toption branch 'stable'\n"
		 "config branches 'stable'\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The fixture's context would keep kestrune from the first case and never see the later
		// texts, so each round loads into a new one.
		uci_context *own = uci_alloc_context();
		ASSERT_NE(own, nullptr);
		uci_set_confdir(own, dir.c_str());
		write_package("kestrune", c.kestrune);
		EXPECT_EQ(resolve_branch(own), nullptr);
		uci_free_context(own);
	}
}

TEST_F(UciLookup, BranchIsAbsentWithoutKestrune)
{
	// No package was written, so the load cannot succeed; that has to give null and not end the
	// run.
	EXPECT_EQ(resolve_branch(ctx), nullptr);
}

TEST_F(UciLookup, KestruneIsLoadedOnlyOnce)
{
	write_package("kestrune", GOOD_BRANCH);
	uci_section *first = resolve_branch(ctx);
	ASSERT_NE(first, nullptr);

	// A second load would see the rewritten file and find no branch.
	write_package("kestrune", "config kestrune 'settings'\n");
	// Comparing pointers shows that the very same section comes back, not an equal one from a
	// second load.
	EXPECT_EQ(resolve_branch(ctx), first);
	EXPECT_EQ(loaded_count("kestrune"), 1);
}

TEST_F(UciLookup, KestruneAlreadyLoadedIsUsed)
{
	write_package("kestrune", GOOD_BRANCH);
	uci_package *kestrune = nullptr;
	ASSERT_EQ(uci_load(ctx, "kestrune", &kestrune), UCI_OK);
	// With the file now empty, the branch can only be found in the package loaded above.
	write_package("kestrune", "");

	uci_section *branch = resolve_branch(ctx);
	ASSERT_NE(branch, nullptr);
	// The section has to belong to the package this test loaded itself, not to a second copy.
	EXPECT_EQ(branch->package, kestrune);
	EXPECT_EQ(loaded_count("kestrune"), 1);
}

} // namespace
