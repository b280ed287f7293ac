#pragma once

#include <string>

#include <gtest/gtest.h>

// Matches the whole of a death test's standard error, not a pattern in it.
inline ::testing::Matcher<const std::string &> exactly(const std::string &text)
{
	return ::testing::Matcher<const std::string &>(text);
}
