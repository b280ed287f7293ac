/*
 * Escapes text in one pass into a buffer sized for the worst case, so it never has to grow.
 */
#include "util/printable_text.h"

#include "util/checked_alloc.h"

static bool is_printable(unsigned char c)
{
	return c >= 0x20 && c <= 0x7e;
}

char *printable_copy(std::string_view text)
{
	static const char digits[] = "0123456789abcdef";

	// each byte takes at most four characters
	auto *copy = static_cast<char *>(checked_alloc(4 * text.size() + 1));
	char *end = copy;
	for (char c : text) {
		// Plain char may be signed; without the cast, 0xe9 would be negative and its high half
		// would index before digits.
		auto byte = static_cast<unsigned char>(c);
		if (is_printable(byte)) {
			*end++ = c;
		} else {
			*end++ = '\\';
			*end++ = 'x';
			*end++ = digits[byte >> 4];
			*end++ = digits[byte & 0x0f];
		}
	}
	*end = '\0';
	return copy;
}
