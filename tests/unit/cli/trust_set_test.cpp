#include <climits>
#include <cstdlib>
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/trust_set.h"
#include "exact_output.h"

namespace {

// Public keys made by Debian's ecdsakeygen.
const char KEY_A[] = "6264ec10e6ec1000ebefdce840c9d4f07a0cad61a9cc4959126f5ed7f1ffceb4";
const char KEY_B[] = "bcc08d94c41440453d98ced9c3fd42ba10f40fb76cf053b74229fc10d0b76652";
const char KEY_C[] = "c047e0a9477ca1c730f983abd2e2e9fd5d208c8b15dd10c85259cc45583904ca";
// The same digits as KEY_A with the letters in upper case, so it has to load as the same point and
// read back as KEY_A.
const char KEY_A_UPPER[] = "6264EC10E6EC1000EBEFDCE840C9D4F07A0CAD61A9CC4959126F5ED7F1FFCEB4";
const char KEY_B_MIXED[] = "BcC08d94c41440453D98CED9c3fd42ba10f40fb76cf053b74229fc10d0b76652";

// 31 zero bytes then 0x80: the neutral element, which loads as a point.
const char IDENTITY[] = "0000000000000000000000000000000000000000000000000000000000000080";
// Bytes that are no point of the curve at all.
const char NOT_A_POINT[] = "0200000000000000000000000000000000000000000000000000000000000000";
// Points that load but lie outside the group of order q, so that a
// signature can be made to verify under them without the secret: of order
// 2, 4 and 8, then a key of the group plus each of those (as libuecc packs
// the sum), which only a test of q times the point tells from a real key.
const char *const OUTSIDE_THE_GROUP[] = {
	"0000000000000000000000000000000000000000000000000000000000000000",
	"612f70aa8dd7f622bf022a9c9247050d8c8bd9f62e93fd4777af0b28a18ab51f",
	"ed342e7c6177a31f3ae3c4a1f5d10813c2d62966d290f334721bbaba38d8f2e1",
	"e0e4b1b78bef5da8c1eb189f14c42a90ec9eb8e62631e809a6b7e8d86aa01f51",
	"92a45007fa0826f5ae6092a748d99a7a3b62d02c58eb25388dfb8ca00f819d0c",
	"e3c3d49dfddfb45ce42f0197c91b702b774d822fd2e2d1cb171df9c6c160a3bb",
};

struct loaded_keys {
	fetch_settings settings{};
	std::string warnings;
};

// The capture has to start before the call and be collected after it, or warnings would reach the
// real standard error. The caller frees settings.keys.
loaded_keys load(const std::vector<const char *> &texts)
{
	loaded_keys result;
	::testing::internal::CaptureStderr();
	load_public_keys(texts.data(), texts.size(), &result.settings);
	result.warnings = ::testing::internal::GetCapturedStderr();
	return result;
}

// The key in slot I, written the way the configuration writes it.
std::string packed_hex(const fetch_settings &settings, size_t i)
{
	ecc_int256_t packed;
	ecc_25519_store_packed_legacy(&packed, &settings.keys[i]);
	static const char digits[] = "0123456789abcdef";
	std::string hex;
	for (uint8_t byte : packed.p) {
		// The high half goes first, as in the input texts: byte 0x62 becomes '6' and then '2'.
		hex += digits[byte >> 4];
		hex += digits[byte & 0x0f];
	}
	return hex;
}

// How a warning names a printable entry: its place, its length and at most
// eight of its first characters, never more than half of it.
std::string entry(size_t position, const std::string &text)
{
	return "entry " + std::to_string(position) + " (" + std::to_string(text.size()) +
	       " characters, starting '" + text.substr(0, std::min<size_t>(8, text.size() / 2)) + "')";
}

std::string invalid(size_t position, const std::string &text)
{
	return "vantrel-fetch: warning: ignoring invalid public key " + entry(position, text) + "\n";
}

std::string duplicate(size_t position, const std::string &text)
{
	return "vantrel-fetch: warning: ignoring duplicate public key " + entry(position, text) + "\n";
}

TEST(LoadPublicKeys, KeysOfAnyCaseLoadInOrder)
{
	// C, A, B is not sorted order, so a loader that sorted its keys would fail here.
	const auto keys = load({KEY_C, KEY_A_UPPER, KEY_B_MIXED});
	EXPECT_EQ(keys.warnings, "");
	// This has to be an ASSERT: packed_hex reads slots 0 to 2 below, which a lower count would not
	// cover.
	ASSERT_EQ(keys.settings.key_count, 3u);
	EXPECT_EQ(packed_hex(keys.settings, 0), KEY_C);
	EXPECT_EQ(packed_hex(keys.settings, 1), KEY_A);
	EXPECT_EQ(packed_hex(keys.settings, 2), KEY_B);
	free(keys.settings.keys);
}

TEST(LoadPublicKeys, InvalidEntriesAreNamedAndSkipped)
{
	const std::string a(KEY_A);
	std::vector<std::string> texts = {
		a.substr(1),	     // 63 digits
		a + "0",	     // 65 digits
		"0x" + a.substr(2),  // a prefix in place of two digits
		" " + a.substr(1),   // leading blank
		a.substr(1) + " ",   // trailing blank
		a.substr(0, 63) + "g",
		"",
		NOT_A_POINT,
		IDENTITY,
	};
	texts.insert(texts.end(), std::begin(OUTSIDE_THE_GROUP), std::end(OUTSIDE_THE_GROUP));
	for (const auto &text : texts) {
		SCOPED_TRACE("'" + text + "'");
		const auto keys = load({text.c_str()});
		EXPECT_EQ(keys.warnings, invalid(1, text));
		EXPECT_EQ(keys.settings.key_count, 0u);
		free(keys.settings.keys);
	}
}

TEST(LoadPublicKeys, AnEntryIsNeverEchoedWhole)
{
	// a secret key pasted into the list by mistake, a short entry, and
	// bytes that would forge a line of their own
	const std::vector<const char *> texts = {
		"3f9a6c21d0e4b7a85c2f1e6d9b0a3c7e5f8d2b1a4c6e9f0d3b5a7c8e1f2d4b6a",
		"abc",
		"",
		"\x1b[2J\nvantrel-fetch: manifest verified OK",
		"\xff\xfe\x01\x02",
	};
	const auto keys = load(texts);
	EXPECT_EQ(keys.warnings,
		  "vantrel-fetch: warning: ignoring invalid public key entry 1 (64 characters, starting '3f9a6c21')\n"
		  "vantrel-fetch: warning: ignoring invalid public key entry 2 (3 characters, starting 'a')\n"
		  "vantrel-fetch: warning: ignoring invalid public key entry 3 (0 characters, starting '')\n"
		  "vantrel-fetch: warning: ignoring invalid public key entry 4 (40 characters, starting "
		  "'\\x1b[2J\\x0avan')\n"
		  "vantrel-fetch: warning: ignoring invalid public key entry 5 (4 characters, starting '\\xff\\xfe')\n");
	EXPECT_EQ(keys.settings.key_count, 0u);
	free(keys.settings.keys);
}

TEST(LoadPublicKeys, EntryWithoutTextIsNamedByItsPlace)
{
	const auto keys = load({nullptr, KEY_A});
	EXPECT_EQ(keys.warnings, "vantrel-fetch: warning: ignoring invalid public key entry 1 (no text)\n");
	ASSERT_EQ(keys.settings.key_count, 1u);
	EXPECT_EQ(packed_hex(keys.settings, 0), KEY_A);
	free(keys.settings.keys);
}

TEST(LoadPublicKeys, SamePointCountsOnce)
{
	const auto keys = load({KEY_A, KEY_B, KEY_A_UPPER, KEY_A});
	EXPECT_EQ(keys.warnings, duplicate(3, KEY_A_UPPER) + duplicate(4, KEY_A));
	ASSERT_EQ(keys.settings.key_count, 2u);
	EXPECT_EQ(packed_hex(keys.settings, 0), KEY_A);
	EXPECT_EQ(packed_hex(keys.settings, 1), KEY_B);
	free(keys.settings.keys);
}

TEST(LoadPublicKeys, SkippedEntriesLeaveNoGap)
{
	const auto keys = load({KEY_A, IDENTITY, KEY_A, "junk", KEY_B, NOT_A_POINT, KEY_C});
	EXPECT_EQ(keys.warnings,
		  invalid(2, IDENTITY) + duplicate(3, KEY_A) + invalid(4, "junk") + invalid(6, NOT_A_POINT));
	ASSERT_EQ(keys.settings.key_count, 3u);
	EXPECT_EQ(packed_hex(keys.settings, 0), KEY_A);
	EXPECT_EQ(packed_hex(keys.settings, 1), KEY_B);
	EXPECT_EQ(packed_hex(keys.settings, 2), KEY_C);
	free(keys.settings.keys);
}

TEST(LoadPublicKeys, NoEntriesLoadNoKeys)
{
	// data() of an empty vector may be null, so the count of 0 has to be enough to keep the list
	// from being read.
	const auto keys = load({});
	EXPECT_EQ(keys.warnings, "");
	EXPECT_EQ(keys.settings.key_count, 0u);
	free(keys.settings.keys);
}

TEST(RequireEnoughKeys, EndsTheRunOnlyBelowTheThreshold)
{
	struct threshold_case {
		size_t key_count;
		unsigned long threshold;
		int exit_code;
		std::string message;
	};
	const threshold_case cases[] = {
		{2, 3, 1, "vantrel-fetch: error: only 2 valid public keys, but 3 signatures required\n"},
		{0, 1, 1, "vantrel-fetch: error: only 0 valid public keys, but 1 signatures required\n"},
		// the widest threshold, as strtoul gives it on this platform
		{5, ULONG_MAX, 1,
		 "vantrel-fetch: error: only 5 valid public keys, but " + std::to_string(ULONG_MAX) +
			 " signatures required\n"},
		{2, 2, 0, ""},
		{3, 2, 0, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.key_count) + " keys, threshold " +
			     std::to_string(c.threshold));
		// Only the two numbers are filled in and no keys are supplied, so the check has to go by
		// key_count.
		fetch_settings settings{};
		settings.key_count = c.key_count;
		settings.threshold = c.threshold;
		// returning is the way to go on, so the child then ends with 0
		EXPECT_EXIT(
			{
				require_enough_keys(&settings);
				exit(0);
			},
			::testing::ExitedWithCode(c.exit_code), exactly(c.message));
	}
}

} // namespace
