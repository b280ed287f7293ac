// UCI packages written to a private configuration directory, read through a
// context of their own.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "exact_output.h"

#include "util/libraries.h"

class UciFixture : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	void write_package(const std::string &name, const std::string &text);
	// Loads PACKAGE (once) and returns its section NAME; fails the test when
	// there is none.
	uci_section *section(const char *package, const char *name);
	// How many packages called NAME the context holds.
	int loaded_count(const char *name);

	uci_context *ctx = nullptr;
	std::string dir;
};
