#include <climits>
#include <string>
#include <vector>

#include "cli/uci_lookup.h"
#include "uci_fixture.h"

namespace {

// One section per value, so a single package holds the whole table.
struct threshold_case {
	const char *text;
	unsigned long value;
};

class ReadThreshold : public UciFixture {
protected:
	// Writes one section "case<i>" per text and returns the sections.
	std::vector<uci_section *> sections_for(const std::vector<const char *> &texts)
	{
		std::string package;
		for (size_t i = 0; i < texts.size(); i++) {
			package += "config vantrel 'case" + std::to_string(i) + "'\n";
			package += "\toption good_signatures '" + std::string(texts[i]) + "'\n";
		}
		write_package("vantrel", package);
		std::vector<uci_section *> found;
		for (size_t i = 0; i < texts.size(); i++)
			found.push_back(section("vantrel", ("case" + std::to_string(i)).c_str()));
		return found;
	}
};

TEST_F(ReadThreshold, AcceptsWhatStrtoulReadsWholly)
{
	const std::vector<threshold_case> cases = {
		{"2", 2}, {"0x10", 16}, {"010", 8}, {" 2", 2}, {"+2", 2},
		// a minus sign negates in unsigned arithmetic
		{"-1", ULONG_MAX},
		// out of range saturates rather than failing
		{"99999999999999999999999", ULONG_MAX},
	};
	std::vector<const char *> texts;
	for (const auto &c : cases)
		texts.push_back(c.text);
	const auto sections = sections_for(texts);
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE(cases[i].text);
		EXPECT_EQ(read_threshold(ctx, sections[i]), cases[i].value);
	}
}

TEST_F(ReadThreshold, RejectsTrailingCharactersAndZero)
{
	// An empty value cannot be written: UCI drops an option set to ''.
	const std::vector<const char *> texts = {"3 ", "3a", "0", "0x", "- 1"};
	const auto sections = sections_for(texts);
	for (size_t i = 0; i < texts.size(); i++) {
		SCOPED_TRACE(std::string("'") + texts[i] + "'");
		EXPECT_EXIT(read_threshold(ctx, sections[i]), ::testing::ExitedWithCode(1),
			    exactly("vantrel-fetch: error: invalid value for option 'good_signatures'\n"));
	}
}

TEST_F(ReadThreshold, MissingOrListCountsAsUnableToLoad)
{
	write_package("vantrel", "config vantrel 'none'\n"
				 "\toption other '2'\n"
				 "config vantrel 'listed'\n"
				 "\tlist good_signatures '2'\n");
	for (const char *name : {"none", "listed"}) {
		SCOPED_TRACE(name);
		uci_section *s = section("vantrel", name);
		EXPECT_EXIT(read_threshold(ctx, s), ::testing::ExitedWithCode(1),
			    exactly("vantrel-fetch: error: unable to load option 'good_signatures'\n"));
	}
}

} // namespace
