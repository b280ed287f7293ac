/*
 * Turns hex text into bytes and bytes into lower-case hex, high digit first; empty text gives an
 * empty vector, not a failure.
 */
#include "hex.h"

#include "hex_digit.h"

std::optional<std::vector<uint8_t>> from_hex(std::string_view text)
{
	if (text.size() % 2 != 0)
		return std::nullopt;
	std::vector<uint8_t> bytes;
	for (size_t i = 0; i < text.size(); i += 2) {
		int high = reference_hex_digit(text[i]);
		int low = reference_hex_digit(text[i + 1]);
		if (high < 0 || low < 0)
			return std::nullopt;
		// For "a5" high is 10 and low is 5, giving 160 | 5 = 0xa5.
		bytes.push_back(static_cast<uint8_t>(high << 4 | low));
	}
	return bytes;
}

std::string to_hex(const uint8_t *data, size_t len)
{
	static const char digits[] = "0123456789abcdef";
	std::string text;
	for (size_t i = 0; i < len; i++) {
		text += digits[data[i] >> 4];
		text += digits[data[i] & 0xf];
	}
	return text;
}
