/*
 * Queues bytes in one vector: append writes at end and reclaims space that take has read past.
 */
#include "body_buffer.h"

#include <cstring>

bool body_buffer::append(const char *data, size_t len)
{
	if (!fits(len))
		return false;
	if (len == 0)
		return true;
	if (unread() == 0)
		start = end = 0;
	// With start 60000, end 65536 and len 16384, the 5536 unread bytes move down instead of the
	// vector growing.
	if (end + len > bytes.size() && start > 0) {
		memmove(bytes.data(), bytes.data() + start, unread());
		end -= start;
		start = 0;
	}
	if (end + len > bytes.size())
		bytes.resize(end + len > LIMIT ? end + len : LIMIT);
	memcpy(bytes.data() + end, data, len);
	end += len;
	return true;
}

size_t body_buffer::take(char *dest, size_t len)
{
	const size_t n = len < unread() ? len : unread();
	if (n == 0)
		return 0;
	memcpy(dest, bytes.data() + start, n);
	start += n;
	taken += n;
	return n;
}

void body_buffer::clear()
{
	// The vector keeps its size, so later appends reuse it.
	start = end = taken = 0;
}
