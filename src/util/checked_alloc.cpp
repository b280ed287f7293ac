#include "util/checked_alloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// malloc(0) and realloc(p, 0) may give null, which would read as a failure
// (and realloc would free the block): asking for at least one byte keeps an
// empty array an ordinary block.
static size_t at_least_one(size_t size)
{
	return size == 0 ? 1 : size;
}

[[noreturn]] static void out_of_memory()
{
	fputs("vantrel-fetch: error: failed to allocate memory\n", stderr);
	abort();
}

void *checked_alloc(size_t size)
{
	void *block = malloc(at_least_one(size));
	if (block == nullptr)
		out_of_memory();
	return block;
}

void *checked_realloc(void *block, size_t size)
{
	void *resized = realloc(block, at_least_one(size));
	if (resized == nullptr)
		out_of_memory();
	return resized;
}

char *checked_copy(const char *text, size_t length)
{
	auto *copy = static_cast<char *>(checked_alloc(length + 1));
	memcpy(copy, text, length);
	copy[length] = '\0';
	return copy;
}
