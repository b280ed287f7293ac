// A temporary configuration directory for one test, and a compact text
// form of a loaded package to compare against.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <uci.h>

class UciConfigDir : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	void write(const std::string &name, const std::string &text);

	std::string dir;
};

// The sections in file order as TYPE NAME{OPTION='value' LIST=['a','b']},
// separated by blanks; an anonymous section shows '@' for its name. Walks
// the tree the way vantrel-fetch does.
std::string describe(uci_package *package);
