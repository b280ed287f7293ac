#include "util/decode_hex.h"

// Only these: isxdigit would follow the locale, and sscanf alone would take
// white space, a sign or a 0x prefix.
static bool is_hex_digit(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value that "%02hhx" gives a digit already known to be one; setting
// the 0x20 bit makes a capital letter small and leaves a number alone.
static unsigned char digit_value(char c)
{
	return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool decode_hex(void *out, const char *text, size_t n)
{
	for (size_t i = 0; i < 2 * n; i++) {
		if (!is_hex_digit(text[i]))
			return false;
	}
	if (text[2 * n] != '\0')
		return false;

	// The output is written only once the whole text has passed. A byte is
	// what "%02hhx" reads from its two digits, the first the high half;
	// computing it directly spares one sscanf per byte, which cost more
	// than hashing the whole signed part of a small manifest.
	auto *bytes = static_cast<unsigned char *>(out);
	for (size_t i = 0; i < n; i++)
		bytes[i] = static_cast<unsigned char>(digit_value(text[2 * i]) << 4 |
						      digit_value(text[2 * i + 1]));
	return true;
}
