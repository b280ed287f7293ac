#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "http/fetch.h"

namespace {

TEST(FetchErrorText, EveryKindOfCodeReadsAsItsText)
{
	struct text_case {
		int code;
		const char *text;
	};
	const text_case cases[] = {
		{0, "Unknown error"},
		{1, "Connection failed"},
		{2, "Connection timed out"},
		{3, "Certificate not trusted"},
		{4, "Certificate does not match the host name"},
		{5, "HTTPS is not available (no TLS library installed)"},
		{6, "Unknown error"},
		{31, "Unknown error"},
		{32, "Failed to redirect"},
		{33, "Too many redirects"},
		{34, "Connection reset prematurely"},
		{35, "Incorrect file size"},
		{36, "Invalid HTTP status"},
		{37, "Unknown error"},
		{100, "Unknown error"},
		{0x3ff, "Unknown error"},
		// negative codes without either flag bit
		{INT_MIN, "Unknown error"},
		{-2048 - 1024 - 1, "Unknown error"},
		{0x400 | 404, "HTTP error 404"},
		{0x400 | 204, "HTTP error 204"},
		{0x400, "HTTP error 0"},
		{0x800 | 15, "Interrupted by signal 15"},
		// the status flag is tested first
		{0x400 | 0x800 | 2, "HTTP error 2050"},
		// -1 has every bit set, so it reads as a flagged status
		{-1, "HTTP error -1025"},
		// the longest text either format can give fits whole
		{INT_MIN | 0x800, "Interrupted by signal -2147483648"},
		{INT_MIN | 0x400, "HTTP error -2147483648"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.code);
		EXPECT_STREQ(fetch_error_text(c.code), c.text);
	}
}

TEST(FetchErrorText, FormattedTextsShareOneBuffer)
{
	const char *first = fetch_error_text(0x400 | 404);
	EXPECT_STREQ(first, "HTTP error 404");
	const char *second = fetch_error_text(0x800 | 2);
	EXPECT_EQ(second, first);
	EXPECT_STREQ(first, "Interrupted by signal 2");
}

} // namespace
