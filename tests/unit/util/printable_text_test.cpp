#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "util/printable_text.h"

namespace {

std::string shown(const std::string &text)
{
	char *copy = printable_copy(text);
	std::string result(copy);
	free(copy);
	return result;
}

TEST(PrintableCopy, EscapesEveryByteOutsidePrintableAscii)
{
	const struct {
		std::string text;
		const char *expected;
	} cases[] = {
		{"", ""},
		{" plain ~text! \\x41", " plain ~text! \\x41"},
		{"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
		{"abc\r", "abc\\x0d"},
		{"\t\n", "\\x09\\x0a"},
		{"\x1f\x20\x7e\x7f", "\\x1f ~\\x7f"},
		{"\x80\xc3\xa9\xff", "\\x80\\xc3\\xa9\\xff"},
		{std::string("a\0b", 3), "a\\x00b"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(shown(c.text), c.expected);
}

TEST(PrintableCopy, AllControlBytesTakeTheLongestForm)
{
	std::string text(2047, '\x01');
	std::string expected;
	for (size_t i = 0; i < text.size(); i++)
		expected += "\\x01";
	EXPECT_EQ(shown(text), expected);
}

} // namespace
