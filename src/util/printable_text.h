// Text from the network, made safe for a terminal or a log.
#pragma once

#include <string_view>

// A NUL-terminated copy of TEXT from checked_alloc, for the caller to free,
// in which every byte outside 0x20..0x7e stands as \xHH (two lower-case hex
// digits), so that no control sequence reaches the reader.
char *printable_copy(std::string_view text);
