#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/decode_hex.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xa5;

struct good_case {
	const char *text;
	std::vector<uint8_t> bytes;
};

TEST(DecodeHex, DecodesPairsHighHalfFirstInEitherCase)
{
	const good_case cases[] = {
		{"", {}},
		{"00", {0x00}},
		{"0f", {0x0f}},
		{"f0", {0xf0}},
		{"FF", {0xff}},
		{"aBcD", {0xab, 0xcd}},
		{"0123456789abcdef", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
		{"0123456789ABCDEF", {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
	};
	for (const auto &c : cases) {
		std::vector<uint8_t> out(c.bytes.size() + 1, UNTOUCHED);
		ASSERT_TRUE(decode_hex(out.data(), c.text, c.bytes.size())) << c.text;
		EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.bytes) << c.text;
		EXPECT_EQ(out.back(), UNTOUCHED) << "wrote past " << c.bytes.size() << " bytes";
	}
}

struct reject_case {
	std::string text; // may hold a NUL
	size_t n;
};

TEST(DecodeHex, RejectsAnythingButExactlyTwoNDigitsAndWritesNothing)
{
	const reject_case cases[] = {
		{"abc", 2},		     // short
		{"", 1},		     // empty
		{"abcd00", 2},		     // long
		{"abcd0", 2},		     // one digit too many
		{" abc", 2},		     // leading space
		{"ab c", 2},		     // inner space
		{"abc ", 2},		     // trailing space
		{"abcd ", 2},		     // space after the digits
		{"+abc", 2},		     // sign
		{"-abc", 2},		     // sign
		{"0xab", 2},		     // prefix counted as digits
		{"0xabcd", 2},		     // prefix in front of a valid text
		{"abgd", 2},		     // not a digit
		{std::string("ab\0d", 4), 2}, // NUL inside
		{"12\n4", 2},		     // valid first byte, then junk
	};
	for (const auto &c : cases) {
		uint8_t out[4];
		memset(out, UNTOUCHED, sizeof out);
		EXPECT_FALSE(decode_hex(out, c.text.c_str(), c.n)) << '"' << c.text << '"';
		for (uint8_t byte : out)
			EXPECT_EQ(byte, UNTOUCHED) << '"' << c.text << '"';
	}
}

TEST(DecodeHex, DecodesAFullSignatureLine)
{
	std::string text;
	for (int i = 0; i < 64; i++) {
		char pair[3];
		snprintf(pair, sizeof pair, "%02X", i * 4);
		text += pair;
	}
	uint8_t out[64];
	ASSERT_TRUE(decode_hex(out, text.c_str(), sizeof out));
	for (int i = 0; i < 64; i++)
		EXPECT_EQ(out[i], i * 4);
	EXPECT_FALSE(decode_hex(out, text.substr(1).c_str(), sizeof out));
	EXPECT_FALSE(decode_hex(out, (text + "0").c_str(), sizeof out));
}

} // namespace
