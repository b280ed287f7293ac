#include "manifest/manifest_receiver.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "manifest/manifest_parser.h"

static bool reading_stopped(const manifest_receiver *receiver)
{
	return receiver->line_too_long || receiver->manifest_too_large ||
	       receiver->too_many_signature_lines;
}

// Every line after the separator is counted, readable or not: each one costs
// an allocation or a warning, and each signature a curve multiplication
// later, so a mirror must not be able to send them without end.
static bool feed_line(manifest_receiver *receiver, std::string_view line)
{
	if (receiver->manifest.separator_seen) {
		if (receiver->signature_lines == SIGNATURE_LINE_LIMIT) {
			fputs("vantrel-fetch: error: manifest carries more than 64 signature lines\n",
			      stderr);
			receiver->too_many_signature_lines = true;
			return false;
		}
		receiver->signature_lines++;
	}
	if (!manifest_store_line(line, &receiver->manifest, SIGNED_PART_LIMIT)) {
		fputs("vantrel-fetch: error: manifest exceeds (256 * 1024) bytes\n", stderr);
		receiver->manifest_too_large = true;
		return false;
	}
	return true;
}

void receiver_start(manifest_receiver *receiver)
{
	memset(receiver, 0, sizeof *receiver);
	ecdsa_sha256_init(&receiver->manifest.hash_state);
}

static bool drain(manifest_receiver *receiver, body_reader read, void *source)
{
	char *const buffer = receiver->line_buffer;
	for (;;) {
		// Tested before reading, so a full buffer is refused at once, also
		// when the body ends right here.
		if (receiver->line_end == LINE_LIMIT) {
			fputs("vantrel-fetch: error: encountered manifest line exceeding limit of 2048 characters\n",
			      stderr);
			receiver->line_too_long = true;
			return false;
		}

		int got = read(source, buffer + receiver->line_end,
			       static_cast<int>(LINE_LIMIT - receiver->line_end));
		if (got < 1)
			return true;
		// A NUL byte drops the remainder of the read that carried it; the
		// pending bytes hold no NUL and no newline, so both searches start
		// with the new ones.
		char *end = buffer + receiver->line_end + got;
		if (char *nul = static_cast<char *>(memchr(buffer + receiver->line_end, '\0', got)))
			end = nul;
		char *line = buffer;
		char *newline = static_cast<char *>(
			memchr(buffer + receiver->line_end, '\n', end - (buffer + receiver->line_end)));
		while (newline != nullptr) {
			*newline = '\0';
			if (!feed_line(receiver, std::string_view(line, newline - line)))
				return false;
			line = newline + 1;
			newline = static_cast<char *>(memchr(line, '\n', end - line));
		}

		size_t rest = end - line;
		memmove(buffer, line, rest);
		receiver->line_end = rest;
	}
}

// The signed lines of a call are hashed together from their stored copy
// when it returns: one hash update per run of lines instead of one per line.
bool receiver_take(manifest_receiver *receiver, body_reader read, void *source)
{
	if (reading_stopped(receiver))
		return false;
	bool reading = drain(receiver, read, source);
	manifest_hash_stored(&receiver->manifest);
	return reading;
}

bool receiver_finish(manifest_receiver *receiver)
{
	if (reading_stopped(receiver))
		return false;
	if (receiver->line_end == 0)
		return true;
	receiver->line_buffer[receiver->line_end] = '\0';
	bool reading = feed_line(receiver, std::string_view(receiver->line_buffer, receiver->line_end));
	manifest_hash_stored(&receiver->manifest);
	return reading;
}
