#include "util/decode_hex.h"

#include <cstdio>

// Only these: isxdigit would follow the locale, and sscanf alone would take
// white space, a sign or a 0x prefix.
static bool is_hex_digit(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool decode_hex(void *out, const char *text, size_t n)
{
	for (size_t i = 0; i < 2 * n; i++) {
		if (!is_hex_digit(text[i]))
			return false;
	}
	if (text[2 * n] != '\0')
		return false;

	// Every pair is known to be two digits, so each conversion succeeds:
	// the output is written only once the whole text has passed.
	auto *bytes = static_cast<unsigned char *>(out);
	for (size_t i = 0; i < n; i++)
		sscanf(text + 2 * i, "%02hhx", &bytes[i]);
	return true;
}
