/*
 * Delivers whole manifest bodies to the receiver in pieces of chosen sizes and checks what it
 * stores, hashes and reports. The order is receiver_start, one receiver_take for each piece that
 * arrives, then receiver_finish for a last line without newline; chunked_body plays the network
 * and hands out bytes through the read callback. The receiver gathers bytes in line_buffer, cuts
 * them into lines and passes these to the manifest state. Once a limit stops it, it stays stopped
 * and says nothing more. Tests that run several bodies must release and restart the receiver and
 * reset the body before each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "manifest/manifest_receiver.h"
#include "manifest_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A stop is reported once: the tests compare the complete output, or its end, with these texts.
const char *const LINE_ERROR =
	"vantrel-fetch: error: encountered manifest line exceeding limit of 2048 characters\n";
const char *const SIZE_ERROR = "vantrel-fetch: error: manifest exceeds (256 * 1024) bytes\n";
const char *const SIGNATURE_LINES_ERROR =
	"vantrel-fetch: error: manifest carries more than 64 signature lines\n";

// A body that arrives in pieces: each data callback finds the next piece
// pending, and reads of it return at most what was asked for.
struct chunked_body {
	std::string data;
	// Sizes used in turn and then from the start again: {2, 3, 5, 7} goes on with 2. The list must
	// not be empty when there is data, and zeros alone would never finish the body.
	std::vector<size_t> pieces;
	// Bytes handed out so far; pending counts those of the current piece that have not been read
	// yet.
	size_t position = 0;
	size_t next_piece = 0;
	size_t pending = 0;
	// Must be set before the first read, which measures its target against this receiver's
	// line_buffer.
	const manifest_receiver *receiver = nullptr;
	int reads = 0;
	// Stays set once a read has asked for a target outside the buffer; deliver checks it at the
	// end.
	bool read_outside_buffer = false;

	// Called back by receiver_take with the source it was given. A return of 0 means the current
	// piece is used up.
	static int read(void *source, char *buffer, int length)
	{
		auto *body = static_cast<chunked_body *>(source);
		body->reads++;
		const char *start = body->receiver->line_buffer;
		// The target must lie wholly within the LINE_LIMIT bytes of line_buffer and have room for
		// at least one byte.
		if (length < 1 || buffer < start || buffer + length > start + LINE_LIMIT)
			body->read_outside_buffer = true;
		size_t n = std::min(body->pending, size_t(length));
		memcpy(buffer, body->data.data() + body->position, n);
		body->position += n;
		body->pending -= n;
		return int(n);
	}

	bool arrive_next_piece()
	{
		if (position == data.size())
			return false;
		// The last piece is cut to what is left: 10 bytes in pieces of 4 arrive as 4, 4 and 2.
		pending = std::min(pieces[next_piece++ % pieces.size()], data.size() - position);
		return true;
	}
};

struct outcome {
	bool complete; // neither the reading nor the last line was stopped
	// All that went to stderr during the delivery, errors as well as warnings.
	std::string warnings;
};

// Everything check_mirror does with a body that arrived whole.
class Receiver : public testing::Test {
protected:
	// The receiver member has no initializer, so nothing may read it before this call.
	void SetUp() override { receiver_start(&receiver); }
	void TearDown() override { manifest_release(&receiver.manifest); }

	outcome deliver(const std::string &data, std::vector<size_t> pieces)
	{
		body.data = data;
		body.pieces = std::move(pieces);
		body.receiver = &receiver;
		CaptureStderr();
		bool complete = true;
		// Stops at the first refusal, leaving the remaining pieces undelivered.
		while (complete && body.arrive_next_piece())
			complete = receiver_take(&receiver, chunked_body::read, &body);
		// Hands over a last line that had no newline. It is skipped after a stop, so its result
		// cannot hide the failure.
		if (complete)
			complete = receiver_finish(&receiver);
		EXPECT_FALSE(body.read_outside_buffer);
		return {complete, GetCapturedStderr()};
	}

	std::string signed_text() const
	{
		const auto &m = receiver.manifest;
		// The pointer is null until a line has been stored.
		return m.signed_text ? std::string(m.signed_text, m.signed_length) : "";
	}

	manifest_receiver receiver;
	chunked_body body;
};

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string &text)
{
	std::vector<std::string> lines;
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		// A last line without newline runs to the end of the text; start then lands past the end
		// and the loop is over.
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

// Single bytes, small uneven pieces, sizes just below, at and above the 2048 bytes of the line
// buffer, two buffers at once, and one piece larger than the bodies sent with it.
const std::vector<std::vector<size_t>> chunkings = {
	{1}, {2, 3, 5, 7}, {2047}, {2048}, {2049}, {4096}, {1000, 1, 3000}, {1 << 20},
};

std::string sample_body(bool final_newline)
{
	// The carriage return stays in the first line, so FORMAT counts as seen but would not be
	// supported.
	std::string body = "FORMAT=1\r\nDATE=2024-05-01 12:00:00+02:00\n\n";
	// The longest line allowed. The lines after it grow in steps of about 60 characters, so line
	// ends fall at many different places in the buffer.
	body += std::string(2047, 'L') + "\n";
	for (int i = 0; i < 30; i++)
		body += "package-" + std::to_string(i) + " " + std::string(i * 60, 'v') + "\n";
	body += std::string(2046, 'M') + "\n---\n";
	body += hex_of(pattern_bytes(1)) + "\n";
	// Without the final newline this signature reaches the state only through receiver_finish.
	body += hex_of(pattern_bytes(2));
	if (final_newline)
		body += "\n";
	return body;
}

TEST_F(Receiver, StoredTextIsTheLinesBeforeTheSeparatorWhateverTheChunking)
{
	for (bool final_newline : {true, false}) {
		const std::string body_text = sample_body(final_newline);
		// Worked out from the lines alone, so one expectation holds for every chunking.
		const std::string expected = signed_part_of(split_lines(body_text));
		for (const auto &pieces : chunkings) {
			SCOPED_TRACE(testing::Message() << "first piece " << pieces[0] << ", final newline "
							<< final_newline);
			// The manifest still holds the previous round's text, and has to be given back before
			// the receiver starts anew.
			manifest_release(&receiver.manifest);
			receiver_start(&receiver);
			// deliver sets the data, the pieces and the receiver, but not the position; without
			// this reset the body would count as already delivered.
			body = chunked_body();

			outcome result = deliver(body_text, pieces);
			EXPECT_TRUE(result.complete);
			EXPECT_EQ(result.warnings, "");
			EXPECT_EQ(signed_text(), expected);
			EXPECT_EQ(digest_so_far(receiver.manifest), sha256_of(expected));
			EXPECT_EQ(receiver.manifest.signature_count, 2u);
			EXPECT_TRUE(receiver.manifest.format_seen);
			EXPECT_TRUE(receiver.manifest.date_valid);
		}
	}
}

// Lines are hashed a call's worth at a time; between calls the hash has
// taken in exactly the stored text, as the caller may finish it then.
TEST_F(Receiver, EachCallLeavesTheStoredTextHashed)
{
	const std::string body_text = sample_body(false);
	for (const auto &pieces : chunkings) {
		SCOPED_TRACE(testing::Message() << "first piece " << pieces[0]);
		manifest_release(&receiver.manifest);
		receiver_start(&receiver);
		body = chunked_body();
		body.data = body_text;
		body.pieces = pieces;
		body.receiver = &receiver;
		while (body.arrive_next_piece()) {
			ASSERT_TRUE(receiver_take(&receiver, chunked_body::read, &body));
			// A piece may end in the middle of a line. That part is still pending and must show up
			// neither in the stored text nor in the hash.
			ASSERT_EQ(digest_so_far(receiver.manifest), sha256_of(signed_text()));
		}
	}
}

struct line_length_case {
	// Characters in the line, newline not counted.
	size_t length;
	bool newline;
	bool accepted;
};

TEST_F(Receiver, LongestLineHas2047Characters)
{
	// 2047 characters leave room for the newline in the 2048 bytes of the buffer. With 2048 the
	// buffer is full before a newline is seen, so the line is refused whether or not one follows.
	const line_length_case cases[] = {
		{2047, true, true},
		{2047, false, true},
		{2048, true, false},
		{2048, false, false},
		{5000, true, false},
	};
	for (const auto &c : cases) {
		for (const auto &pieces : chunkings) {
			SCOPED_TRACE(testing::Message() << c.length << (c.newline ? " with" : " without")
							<< " newline, first piece " << pieces[0]);
			manifest_release(&receiver.manifest);
			receiver_start(&receiver);
			body = chunked_body();

			const std::string line = "x" + std::string(c.length - 1, 'y');
			// The short line in front shows that a refusal keeps what was stored before it.
			outcome result = deliver("a\n" + line + (c.newline ? "\n" : "") , pieces);
			EXPECT_EQ(result.complete, c.accepted);
			EXPECT_EQ(receiver.line_too_long, !c.accepted);
			EXPECT_EQ(result.warnings, c.accepted ? "" : LINE_ERROR);
			EXPECT_EQ(signed_text(), c.accepted ? "a\n" + line + "\n" : "a\n");
		}
	}
}

TEST_F(Receiver, NulByteDropsTheRestOfItsRead)
{
	// The length is given because the literal contains a NUL: 4 + 3 + 1 + 6 + 5 = 19 bytes.
	const std::string data = std::string("one\ntwo\0three\nfour\n", 19) + "five\nsix";
	// the first read takes everything up to "five"
	outcome result = deliver(data, {19, 100});
	EXPECT_TRUE(result.complete);
	// "three" and "four" are gone together with their newlines, so "two" is still pending when
	// "five\n" arrives and the two become one line.
	EXPECT_EQ(signed_text(), "one\ntwofive\nsix\n");
}

TEST_F(Receiver, NulByteInAPendingLineJoinsItWithTheNextRead)
{
	// All 12 bytes arrive in one read. "abc" stays pending and what follows the NUL is dropped, so
	// "xyz\n" completes the line.
	const std::string data = std::string("abc\0def\nghi\n", 12) + "xyz\n";
	outcome result = deliver(data, {12, 4});
	EXPECT_TRUE(result.complete);
	EXPECT_EQ(signed_text(), "abcxyz\n");
}

// 127 lines of 2047 characters and one of 1903: 262000 bytes stored.
std::string signed_part_of_262000_bytes()
{
	std::string text;
	// 127 * 2048 = 260096, and 1904 more make 262000. No line is over the line limit, so only the
	// size limit can stop the body.
	for (int i = 0; i < 127; i++)
		text += std::string(2047, 'a') + "\n";
	text += std::string(1903, 'b') + "\n";
	return text;
}

TEST_F(Receiver, SizeLimitAppliesToTheUnterminatedLastLine)
{
	// An unterminated last line is charged for the newline it lacks: 262000 + 142 + 2 = 262144
	// fits, and 143 characters are one too many in either form.
	const struct {
		size_t last_length;
		bool newline;
		bool accepted;
	} cases[] = {
		{142, false, true},
		{143, false, false},
		{142, true, true},
		{143, true, false},
	};
	const std::string stored = signed_part_of_262000_bytes();
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.last_length << (c.newline ? " with" : " without")
						<< " newline");
		manifest_release(&receiver.manifest);
		receiver_start(&receiver);
		body = chunked_body();

		const std::string last(c.last_length, 'c');
		outcome result = deliver(stored + last + (c.newline ? "\n" : ""), {4096});
		EXPECT_EQ(result.complete, c.accepted);
		EXPECT_EQ(receiver.manifest_too_large, !c.accepted);
		EXPECT_EQ(result.warnings, c.accepted ? "" : SIZE_ERROR);
		// The accepted line is stored with a newline even when the body had none.
		EXPECT_EQ(signed_text(), c.accepted ? stored + last + "\n" : stored);
	}
}

TEST_F(Receiver, AtMost64LinesAfterTheSeparator)
{
	const std::string signature = hex_of(pattern_bytes(5)) + "\n";
	// Signatures and garbage share the one limit of 64 lines. The line after the 64th is refused
	// unexamined: even a valid signature there is not stored, and garbage there draws no warning.
	const struct {
		const char *name;
		std::string after_separator;
		bool accepted;
		// Signatures stored by the end; those taken before a stop are kept.
		size_t signatures;
		size_t garbage_warnings;
	} cases[] = {
		{"64 signatures", [&] {
			 std::string s;
			 for (int i = 0; i < 64; i++)
				 s += signature;
			 return s;
		 }(), true, 64, 0},
		{"65 signatures", [&] {
			 std::string s;
			 for (int i = 0; i < 65; i++)
				 s += signature;
			 return s;
		 }(), false, 64, 0},
		{"63 garbage lines and an unterminated signature", [&] {
			 std::string s;
			 for (int i = 0; i < 63; i++)
				 s += "junk\n";
			 return s + signature.substr(0, 128);
		 }(), true, 1, 63},
		{"64 garbage lines and an unterminated 65th", [&] {
			 std::string s;
			 for (int i = 0; i < 64; i++)
				 s += "\n";
			 return s + signature.substr(0, 128);
		 }(), false, 0, 64},
		{"endless garbage", std::string(100000, '\n'), false, 0, 64},
	};
	// lines before the separator do not count
	std::string signed_part = "FORMAT=1\n";
	for (int i = 0; i < 100; i++)
		signed_part += "line\n";

	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		manifest_release(&receiver.manifest);
		receiver_start(&receiver);
		body = chunked_body();

		outcome result = deliver(signed_part + "---\n" + c.after_separator, {3, 700});
		EXPECT_EQ(result.complete, c.accepted);
		EXPECT_EQ(receiver.too_many_signature_lines, !c.accepted);
		EXPECT_EQ(receiver.manifest.signature_count, c.signatures);
		const std::string garbage = "garbage in signature area";
		size_t warnings = 0;
		// Counts occurrences by searching on from one byte past the last hit.
		for (size_t at = result.warnings.find(garbage); at != std::string::npos;
		     at = result.warnings.find(garbage, at + 1))
			warnings++;
		EXPECT_EQ(warnings, c.garbage_warnings);
		const std::string tail = c.accepted ? "" : SIGNATURE_LINES_ERROR;
		// The error must be the last thing written, after the garbage warnings. For accepted rows
		// the tail is empty and the check holds trivially.
		EXPECT_EQ(result.warnings.substr(result.warnings.size() - tail.size()), tail);
		EXPECT_EQ(signed_text(), signed_part);
	}
}

TEST_F(Receiver, StoppedReadingReadsNothingMore)
{
	// The first piece fills the buffer without a newline, which stops the receiver with most of
	// the body still unread.
	outcome result = deliver(std::string(3000, 'x') + "\nFORMAT=1\n", {2048, 1});
	ASSERT_FALSE(result.complete);
	EXPECT_EQ(result.warnings, LINE_ERROR);
	const int reads = body.reads;

	CaptureStderr();
	// Puts bytes on offer, so that a read would be counted if one were made.
	body.pending = 10;
	EXPECT_FALSE(receiver_take(&receiver, chunked_body::read, &body));
	EXPECT_FALSE(receiver_finish(&receiver));
	EXPECT_EQ(GetCapturedStderr(), "");
	EXPECT_EQ(body.reads, reads);
	// The only line that arrived was refused, so nothing was ever stored.
	EXPECT_EQ(receiver.manifest.signed_text, nullptr);
}

TEST_F(Receiver, EachReadAsksForTheFreeSpace)
{
	struct recording_body {
		std::vector<int> asked;
		std::string data = "ab\ncdef";
		size_t position = 0;
		static int read(void *source, char *buffer, int length)
		{
			auto *body = static_cast<recording_body *>(source);
			// Recorded before the end check, so the final request that returns 0 is in the list
			// too.
			body->asked.push_back(length);
			if (body->position == body->data.size())
				return 0;
			// two bytes per read
			size_t n = std::min<size_t>(2, body->data.size() - body->position);
			memcpy(buffer, body->data.data() + body->position, n);
			body->position += n;
			return int(n);
		}
	} recording;
	EXPECT_TRUE(receiver_take(&receiver, recording_body::read, &recording));
	// reads "ab", "\nc", "de", "f", nothing: 0, 2, 1, 3 and 4 bytes pending
	// before each
	EXPECT_EQ(recording.asked, (std::vector<int>{2048, 2046, 2047, 2045, 2044}));
	EXPECT_EQ(receiver.line_end, 4u);
	// The unfinished line has been moved to the start of the buffer.
	EXPECT_EQ(std::string(receiver.line_buffer, 4), "cdef");
}

TEST_F(Receiver, EmptyBodyIsComplete)
{
	// No piece ever arrives, so receiver_finish is the only call made.
	outcome result = deliver("", {1});
	EXPECT_TRUE(result.complete);
	EXPECT_EQ(receiver.manifest.signed_text, nullptr);
	// A missing separator is no failure to the receiver; the later content check decides on it.
	EXPECT_FALSE(receiver.manifest.separator_seen);
}

} // namespace
