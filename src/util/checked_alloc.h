// The only allocator of the program: the system's, except that running out
// of memory reports it and aborts. A request for 0 bytes gives a block that
// may be freed.
#pragma once

#include <cstddef>

void *checked_alloc(size_t size);
void *checked_realloc(void *block, size_t size);

// The LENGTH bytes at TEXT and a NUL after them, from checked_alloc.
char *checked_copy(const char *text, size_t length);
