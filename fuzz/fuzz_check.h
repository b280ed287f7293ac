// A failed property stops the fuzzer like a crash would, with a line that
// says which property broke.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

// libFuzzer's -close_fd_mask closes standard error after start-up, to keep
// the product's own warnings out; a copy taken before that still reaches
// the log.
inline const int fuzz_report_fd = dup(STDERR_FILENO);

#define FUZZ_REQUIRE(condition)                                                          \
	do {                                                                             \
		if (!(condition)) {                                                      \
			dprintf(fuzz_report_fd, "%s:%d: property failed: %s\n", __FILE__, \
				__LINE__, #condition);                                   \
			std::abort();                                                    \
		}                                                                        \
	} while (0)
