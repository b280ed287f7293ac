// The unread body bytes of one response, bounded so that a body the reader
// does not keep up with pauses the transfer instead of growing memory.
#pragma once

#include <cstddef>
#include <vector>

struct body_buffer {
	// What the buffer holds before it refuses more. curl hands over at most
	// 16 KiB at a time; one delivery larger than this is still taken when
	// the buffer is empty, or the transfer could never go on.
	static constexpr size_t LIMIT = 64 * 1024;

	// False when DATA does not fit now; nothing is taken then.
	bool append(const char *data, size_t len);
	// Copies up to LEN unread bytes to DEST and returns their number.
	size_t take(char *dest, size_t len);
	bool fits(size_t len) const { return unread() == 0 || unread() + len <= LIMIT; }
	size_t unread() const { return end - start; }
	void clear();

	std::vector<char> bytes;
	size_t start = 0;
	size_t end = 0;
	// Bytes handed out since the response began: how a dispatch sees that
	// the reader made progress.
	size_t taken = 0;
};
