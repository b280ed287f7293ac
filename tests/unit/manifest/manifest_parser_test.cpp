/*
 * Feeds single lines to the manifest parser and checks what builds up in its state: the stored
 * text, the running hash, the header values and the signatures. Most tests push lines through
 * manifest_feed_line, which stores and hashes together; the store tests call manifest_store_line
 * and manifest_hash_stored, to see the two steps apart. The first "---" turns the state from
 * signed text to signatures for good, so the order of the lines decides what each one means.
 * Refusals come back as false, while garbage after the separator returns true and shows up only on
 * stderr.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "manifest_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The caller passes the text already escaped, as it should appear in the message.
std::string garbage_warning(const std::string &shown)
{
	return "vantrel-fetch: warning: garbage in signature area: " + shown + "\n";
}

TEST(ManifestFeedLine, SplitsSignedPartSeparatorAndSignatures)
{
	// Byte i is first + 3 * i modulo 256, so these two patterns differ by 128 at every index and a
	// swap would show.
	const auto first = pattern_bytes(0x00);
	const auto second = pattern_bytes(0x80);
	// The same text changes meaning at the first "---": the empty line before it is signed text,
	// the one after it is garbage, and so is a second "---".
	const std::vector<std::string> lines = {
		"FORMAT=1", "", "hello world", "---", hex_of(first), "---", "", hex_of(second, true),
	};
	fresh_manifest m;
	CaptureStderr();
	for (const auto &line : lines)
		EXPECT_TRUE(m.feed(line)) << line;
	EXPECT_EQ(GetCapturedStderr(), garbage_warning("---") + garbage_warning(""));

	EXPECT_TRUE(m.state.separator_seen);
	EXPECT_EQ(m.signed_text(), "FORMAT=1\n\nhello world\n");
	// signed_length leaves out the terminator, which must still follow the text.
	EXPECT_EQ(m.state.signed_text[m.state.signed_length], '\0');
	EXPECT_EQ(digest_so_far(m.state), sha256_of("FORMAT=1\n\nhello world\n"));
	// Fatal on a wrong count, because the next two checks index the list.
	ASSERT_EQ(m.state.signature_count, 2u);
	EXPECT_EQ(std::vector<uint8_t>(m.state.signatures[0], m.state.signatures[0] + 64), first);
	EXPECT_EQ(std::vector<uint8_t>(m.state.signatures[1], m.state.signatures[1] + 64), second);
}

TEST(ManifestFeedLine, SeparatorFirstLeavesTheSignedPartEmpty)
{
	fresh_manifest m;
	EXPECT_TRUE(m.feed("---"));
	EXPECT_TRUE(m.state.separator_seen);
	// Nothing is allocated until a line has to be stored.
	EXPECT_EQ(m.state.signed_text, nullptr);
	EXPECT_EQ(m.state.signed_length, 0u);
	EXPECT_EQ(m.state.signed_capacity, 0u);
	EXPECT_EQ(digest_so_far(m.state), sha256_of(""));
}

TEST(ManifestFeedLine, WithoutSeparatorEveryLineIsSigned)
{
	// The separator is matched as a whole line: a carriage return, a leading space or a fourth
	// dash makes it ordinary signed text.
	const std::vector<std::string> lines = {"a", "---\r", " ---", "----", "b"};
	fresh_manifest m;
	m.feed_all(lines);
	EXPECT_FALSE(m.state.separator_seen);
	EXPECT_EQ(m.signed_text(), "a\n---\r\n ---\n----\nb\n");
	EXPECT_EQ(digest_so_far(m.state), sha256_of(m.signed_text()));
}

struct header_case {
	const char *name;
	std::vector<std::string> lines;
	bool format_seen, format_supported;
	bool date_valid;
	// Seconds since the epoch; stays 0 while date_valid is false. The same holds for expires.
	int64_t date;
	bool expires_valid;
	int64_t expires;
};

// These parse to 1 and 2, so the value in the state tells which of two competing lines was taken.
const char *const EPOCH_PLUS_1 = "1970-01-01 00:00:01+00:00";
const char *const EPOCH_PLUS_2 = "1970-01-01 00:00:02+00:00";

TEST(ManifestFeedLine, HeaderRules)
{
	const std::string d1 = std::string("DATE=") + EPOCH_PLUS_1;
	const std::string d2 = std::string("DATE=") + EPOCH_PLUS_2;
	const std::string e1 = std::string("EXPIRES=") + EPOCH_PLUS_1;
	const std::string e2 = std::string("EXPIRES=") + EPOCH_PLUS_2;
	// FORMAT is settled by its first line, even an unsupported one: 2 then 1 stays unsupported.
	// DATE and EXPIRES are settled by the first line that parses: "soon", then 2, then 1 gives 2.
	// The value of FORMAT must be exactly "1", whereas the time conversion puts up with a leading
	// space and a trailing carriage return.
	const header_case cases[] = {
		{"format 1", {"FORMAT=1"}, true, true, false, 0, false, 0},
		{"first format decides (2 then 1)", {"FORMAT=2", "FORMAT=1"}, true, false, false, 0, false, 0},
		{"first format decides (1 then 2)", {"FORMAT=1", "FORMAT=2"}, true, true, false, 0, false, 0},
		{"format with CR", {"FORMAT=1\r"}, true, false, false, 0, false, 0},
		{"empty format", {"FORMAT="}, true, false, false, 0, false, 0},
		{"leading zero", {"FORMAT=01"}, true, false, false, 0, false, 0},
		{"trailing space", {"FORMAT=1 "}, true, false, false, 0, false, 0},
		{"lower-case prefix", {"format=1", "date=1970-01-01 00:00:01+00:00"}, false, false, false, 0, false, 0},
		{"leading space", {" FORMAT=1", " " + d1}, false, false, false, 0, false, 0},
		{"headers anywhere, any order", {"x", e2, "y", d1, "FORMAT=1", "z"}, true, true, true, 1, true, 2},
		{"date retried after unparsable", {"DATE=soon", d2, d1}, false, false, true, 2, false, 0},
		{"first valid date wins", {d1, d2}, false, false, true, 1, false, 0},
		{"date with CR parses", {d2 + "\r"}, false, false, true, 2, false, 0},
		{"space after DATE=", {"DATE= " + std::string(EPOCH_PLUS_1)}, false, false, true, 1, false, 0},
		{"expires retried after unparsable", {"EXPIRES=", e1, e2}, false, false, false, 0, true, 1},
		{"first valid expires wins", {e2, e1}, false, false, false, 0, true, 2},
		{"unparsable only", {"DATE=2024-01-02T03:04:05+00:00", "EXPIRES=never"}, false, false, false, 0, false, 0},
		{"headers after the separator", {"---", "FORMAT=1", d1, e2}, false, false, false, 0, false, 0},
		{"CR separator is a signed line", {"---\r", "FORMAT=1", d1}, true, true, true, 1, false, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		fresh_manifest m;
		CaptureStderr();
		m.feed_all(c.lines);
		// Discarded: the row with headers after the separator draws garbage warnings that are not
		// the subject here.
		GetCapturedStderr();
		EXPECT_EQ(bool(m.state.format_seen), c.format_seen);
		EXPECT_EQ(bool(m.state.format_supported), c.format_supported);
		EXPECT_EQ(bool(m.state.date_valid), c.date_valid);
		// Compared in the invalid rows too, so an unparsable line must leave the value at 0.
		EXPECT_EQ(m.state.date, c.date);
		EXPECT_EQ(bool(m.state.expires_valid), c.expires_valid);
		EXPECT_EQ(m.state.expires, c.expires);
		// header lines are stored and hashed like every other signed line
		EXPECT_EQ(m.signed_text(), signed_part_of(c.lines));
		EXPECT_EQ(digest_so_far(m.state), sha256_of(signed_part_of(c.lines)));
	}
}

TEST(ManifestFeedLine, SignatureLinesMustBeExactly128Digits)
{
	const std::string good = hex_of(pattern_bytes(0x11));
	std::string mixed = hex_of(pattern_bytes(0xa0));
	// Raises the high digit of each byte and leaves the low one, so 0xac is written "Ac".
	for (size_t i = 0; i < mixed.size(); i += 2)
		mixed[i] = char(toupper(mixed[i]));

	// Some refused lines are 127 or 129 digits long or longer. The one with "0x" in place of two
	// digits and the one ending in "g" have the right 128 characters, so only the check of the
	// digits can refuse them.
	const struct {
		std::string line;
		bool accepted;
	} cases[] = {
		{good, true},
		{hex_of(pattern_bytes(0xa0), true), true},
		{mixed, true},
		{good.substr(1), false},
		{good + "0", false},
		{" " + good, false},
		{good + " ", false},
		{good + "\r", false},
		{"0x" + good.substr(2), false},
		{"0x" + good, false},
		{good.substr(0, 127) + "g", false},
		{"FORMAT=1", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.line);
		fresh_manifest m;
		m.feed("---");
		CaptureStderr();
		// A refused signature line is not an error to the caller; the count and the warning are
		// what tell it from an accepted one.
		EXPECT_TRUE(m.feed(c.line));
		std::string warnings = GetCapturedStderr();
		EXPECT_EQ(m.state.signature_count, c.accepted ? 1u : 0u);
		EXPECT_EQ(m.state.signatures == nullptr, !c.accepted);
		// The carriage return is the one byte in this table that the warning has to escape.
		EXPECT_EQ(warnings, c.accepted ? "" : garbage_warning(c.line == good + "\r"
									 ? good + "\\x0d"
									 : c.line));
		EXPECT_EQ(digest_so_far(m.state), sha256_of(""));
	}
}

TEST(ManifestFeedLine, RepeatedSignatureIsStoredTwice)
{
	const std::string line = hex_of(pattern_bytes(0x42));
	fresh_manifest m;
	m.feed_all({"---", line, line});
	ASSERT_EQ(m.state.signature_count, 2u);
	// Equal bytes at different addresses: the parser does not merge duplicates, so whoever counts
	// signatures has to deal with them.
	EXPECT_NE(m.state.signatures[0], m.state.signatures[1]);
	EXPECT_EQ(memcmp(m.state.signatures[0], m.state.signatures[1], 64), 0);
}

TEST(ManifestFeedLine, GarbageWarningEscapesUntrustedBytes)
{
	fresh_manifest m;
	m.feed("---");
	CaptureStderr();
	// Printed raw, these sequences would clear the terminal and set its title. Space and "~", the
	// two ends of printable ASCII, stay as they are; the two bytes of a UTF-8 letter are escaped
	// one by one.
	m.feed("\x1b[2J\x1b]0;pwned\x07 ok~\x7f\xc3\xa9\r");
	EXPECT_EQ(GetCapturedStderr(),
		  garbage_warning("\\x1b[2J\\x1b]0;pwned\\x07 ok~\\x7f\\xc3\\xa9\\x0d"));
}

// 262000 bytes stored; the limit counts the terminator too.
class SignedPartLimit : public testing::Test {
protected:
	void SetUp() override
	{
		// 261999 characters and the newline make 262000. A fatal failure here keeps the test body
		// from running on a wrong starting point.
		ASSERT_TRUE(m.feed(std::string(261999, 'x')));
		ASSERT_EQ(m.state.signed_length, 262000u);
	}
	fresh_manifest m;
};

TEST_F(SignedPartLimit, LineReachingTheLastByteIsAccepted)
{
	// 262000 + 142 + newline + terminator = 262144, which just fits.
	const std::string line(142, 'y');
	EXPECT_TRUE(m.feed(line));
	EXPECT_EQ(m.state.signed_length, 262143u);
	EXPECT_EQ(m.state.signed_capacity, 262144u);
	EXPECT_EQ(m.signed_text(), std::string(261999, 'x') + "\n" + line + "\n");
}

TEST_F(SignedPartLimit, RefusedLineIsHashedButChangesNothingElse)
{
	// a valid DATE line, padded to 143 characters with text the
	// conversion ignores
	std::string line = "DATE=1970-01-01 00:00:01+00:00 ";
	// One character more than fits: 262000 + 143 + 2 = 262145. If the refused line were still read
	// as a header, the date would become 1.
	line.resize(143, 'z');
	const std::string before = m.signed_text();
	const size_t capacity = m.state.signed_capacity;

	EXPECT_FALSE(m.feed(line));
	EXPECT_EQ(m.signed_text(), before);
	EXPECT_EQ(m.state.signed_text[m.state.signed_length], '\0');
	EXPECT_EQ(m.state.signed_capacity, capacity);
	EXPECT_FALSE(m.state.date_valid);
	EXPECT_EQ(m.state.date, 0);
	// After a refusal the hash is one line ahead of the stored text, so the two no longer match.
	EXPECT_EQ(digest_so_far(m.state), sha256_of(before + line + "\n"));
}

TEST(ManifestFeedLine, LimitIsTheCallersParameter)
{
	fresh_manifest m;
	// Three characters, newline and terminator use up the 5 bytes. Even an empty line then needs a
	// sixth, and "FORMAT=1" would need 4 + 8 + 2 = 14 where 10 are allowed.
	EXPECT_TRUE(m.feed("abc", 5));
	EXPECT_FALSE(m.feed("", 5));
	EXPECT_FALSE(m.feed("FORMAT=1", 10));
	EXPECT_EQ(m.signed_text(), "abc\n");
	EXPECT_FALSE(m.state.format_seen);
	// signature lines have no size limit
	EXPECT_TRUE(m.feed("---", 5));
	EXPECT_TRUE(m.feed(hex_of(pattern_bytes(1)), 5));
	EXPECT_EQ(m.state.signature_count, 1u);
}

// The receiver stores a run of lines and hashes it once; the hash must see
// the same bytes in the same order as line by line.
TEST(ManifestStoreLine, StoredLinesWaitForOneHashUpdate)
{
	fresh_manifest m;
	EXPECT_TRUE(manifest_store_line("FORMAT=1", &m.state, SIGNED_PART_LIMIT));
	EXPECT_TRUE(manifest_store_line("", &m.state, SIGNED_PART_LIMIT));
	EXPECT_EQ(m.signed_text(), "FORMAT=1\n\n");
	// Headers are read when the line is stored, not when it is hashed.
	EXPECT_TRUE(m.state.format_supported);
	EXPECT_EQ(digest_so_far(m.state), sha256_of(""));

	// after the separator nothing more is hashed
	EXPECT_TRUE(manifest_store_line("---", &m.state, SIGNED_PART_LIMIT));
	EXPECT_TRUE(manifest_store_line(hex_of(pattern_bytes(1)), &m.state, SIGNED_PART_LIMIT));
	// The lines stored before the separator are still waiting here; the separator and the
	// signature must not slip into the hash with them.
	manifest_hash_stored(&m.state);
	EXPECT_EQ(digest_so_far(m.state), sha256_of("FORMAT=1\n\n"));
	// Nothing is waiting now, so a second call must not hash the text again.
	manifest_hash_stored(&m.state);
	EXPECT_EQ(digest_so_far(m.state), sha256_of("FORMAT=1\n\n"));
}

TEST(ManifestStoreLine, RefusedLineIsHashedAfterTheWaitingOnes)
{
	fresh_manifest m;
	EXPECT_TRUE(manifest_store_line("ab", &m.state, 8));
	EXPECT_TRUE(manifest_store_line("c", &m.state, 8));
	// "ab\nc\n" takes 5 bytes; this line would need 5 + 5 + 1 = 11 of the 8 allowed.
	EXPECT_FALSE(manifest_store_line("defg", &m.state, 8));
	EXPECT_EQ(m.signed_text(), "ab\nc\n");
	// No call to manifest_hash_stored is needed: the refusal hashes the waiting lines first and
	// then its own. The other way round the bytes would be out of order.
	EXPECT_EQ(digest_so_far(m.state), sha256_of("ab\nc\ndefg\n"));
}

TEST(ManifestFeedLine, SignedTextGrowsByDoublingFrom4096)
{
	fresh_manifest m;
	// 4094 characters, newline and terminator fill 4096 bytes exactly, so the empty line that
	// follows forces the first doubling.
	const std::string first(4094, 'a');
	m.feed(first);
	EXPECT_EQ(m.state.signed_length, 4095u);
	EXPECT_EQ(m.state.signed_capacity, 4096u);
	m.feed("");
	EXPECT_EQ(m.state.signed_length, 4096u);
	EXPECT_EQ(m.state.signed_capacity, 8192u);
	EXPECT_EQ(m.signed_text(), first + "\n\n");

	// one resize may skip steps
	const std::string big(20000, 'b');
	// 4096 + 20001 + 1 = 24098 bytes are needed; 16384 is too small, so 8192 goes straight to
	// 32768.
	m.feed(big);
	EXPECT_EQ(m.state.signed_capacity, 32768u);
	EXPECT_EQ(m.signed_text(), first + "\n\n" + big + "\n");
}

TEST(ManifestRelease, ReturnsToTheAllZeroState)
{
	fresh_manifest m;
	m.feed_all({"FORMAT=1", "DATE=1970-01-01 00:00:01+00:00",
		    "EXPIRES=1970-01-01 00:00:02+00:00", "---", hex_of(pattern_bytes(7)),
		    hex_of(pattern_bytes(9))});
	ASSERT_EQ(m.state.signature_count, 2u);
	manifest_release(&m.state);

	const std::vector<unsigned char> zero(sizeof m.state, 0);
	// Compares the whole structure, hash state included. A released state therefore needs
	// ecdsa_sha256_init again before it can take lines.
	EXPECT_EQ(memcmp(&m.state, zero.data(), sizeof m.state), 0);

	// releasing the empty state again is harmless
	manifest_release(&m.state);
	EXPECT_EQ(memcmp(&m.state, zero.data(), sizeof m.state), 0);
}

} // namespace
