#pragma once

#include <cstddef>

// Turns exactly 2 * n hexadecimal digits (either case) followed by the end
// of TEXT into n bytes, the first digit of each pair the high half. Anything
// else returns false with OUT untouched.
bool decode_hex(void *out, const char *text, size_t n);
