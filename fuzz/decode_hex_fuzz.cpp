// decode_hex against a reference that reads the digits one by one: the
// same verdict, the same bytes, and nothing written on a refusal.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "hex_digit.h"
#include "util/decode_hex.h"

static bool reference_decode(const std::string &text, size_t n, std::vector<uint8_t> &out)
{
	if (text.size() != 2 * n)
		return false;
	out.assign(n, 0);
	for (size_t i = 0; i < n; i++) {
		int high = reference_hex_digit(text[2 * i]);
		int low = reference_hex_digit(text[2 * i + 1]);
		if (high < 0 || low < 0)
			return false;
		out[i] = uint8_t(high << 4 | low);
	}
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	// the first byte is the byte count, the rest the text up to its first NUL
	const size_t n = data[0] & 0x7f;
	const std::string text(reinterpret_cast<const char *>(data + 1),
			       strnlen(reinterpret_cast<const char *>(data + 1), size - 1));

	// Both buffers exactly as large as they must be, so that a read past
	// the terminator or a write past N is caught.
	std::vector<char> text_copy(text.begin(), text.end());
	text_copy.push_back('\0');
	const uint8_t untouched = 0xa5;
	std::vector<uint8_t> out(n, untouched);

	std::vector<uint8_t> expected;
	const bool expected_ok = reference_decode(text, n, expected);
	const bool ok = decode_hex(out.data(), text_copy.data(), n);

	FUZZ_REQUIRE(ok == expected_ok);
	if (ok)
		FUZZ_REQUIRE(out == expected);
	else
		FUZZ_REQUIRE(out == std::vector<uint8_t>(n, untouched));
	return 0;
}
