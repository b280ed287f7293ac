// Cuts a body into lines as it arrives and feeds them to the parser, in a
// fixed buffer. Needs no network client: the download's data callback hands
// it a reader.
#pragma once

#include <cstddef>

#include "manifest/manifest_state.h"

// content bytes of line_buffer: the longest line has 2047 characters
constexpr size_t LINE_LIMIT = 2048;
// lines after the separator, valid or not
constexpr size_t SIGNATURE_LINE_LIMIT = 64;

struct manifest_receiver {
	manifest_state manifest;
	// the pending bytes of a line whose newline has not arrived, then room
	// for a NUL
	char line_buffer[LINE_LIMIT + 1];
	// offset just after the pending bytes
	size_t line_end;
	bool line_too_long;
	bool manifest_too_large;
	// lines fed after the separator
	size_t signature_lines;
	bool too_many_signature_lines;
};

// Reads up to LENGTH bytes into BUFFER: their number, 0 when none wait, a
// negative number on an error.
using body_reader = int (*)(void *source, char *buffer, int length);

// Zeroes the receiver and starts the manifest's hash.
void receiver_start(manifest_receiver *receiver);

// Drains every byte READ has pending, feeding each complete line. Returns
// false once a limit has stopped the reading (now or in an earlier call);
// the message has then been written and nothing more is read.
bool receiver_take(manifest_receiver *receiver, body_reader read, void *source);

// After a complete body: feeds the pending unterminated last line, if any.
// Returns false when a limit stopped the reading, now or earlier.
bool receiver_finish(manifest_receiver *receiver);
