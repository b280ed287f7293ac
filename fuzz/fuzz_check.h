// A failed property stops the fuzzer like a crash would, with a line that
// says which property broke.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                              \
	do {                                                                                 \
		if (!(condition)) {                                                          \
			std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, \
				     #condition);                                            \
			std::abort();                                                        \
		}                                                                            \
	} while (0)
