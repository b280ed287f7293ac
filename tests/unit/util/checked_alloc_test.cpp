#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/checked_alloc.h"

namespace {

TEST(CheckedAlloc, ZeroBytesGiveAFreeableBlock)
{
	void *block = checked_alloc(0);
	ASSERT_NE(block, nullptr);
	free(block);

	block = checked_realloc(nullptr, 0);
	ASSERT_NE(block, nullptr);
	free(block);

	// realloc(p, 0) may free P and give null; the block must survive
	block = checked_alloc(16);
	block = checked_realloc(block, 0);
	ASSERT_NE(block, nullptr);
	free(block);
}

TEST(CheckedAlloc, ReallocKeepsTheContents)
{
	auto *text = static_cast<char *>(checked_realloc(nullptr, 6));
	memcpy(text, "hello", 6);
	text = static_cast<char *>(checked_realloc(text, 1 << 20));
	EXPECT_STREQ(text, "hello");
	free(text);
}

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_ALLOCATOR 1
#endif
#endif

TEST(CheckedAllocDeathTest, ExhaustionReportsAndAborts)
{
#ifdef SANITIZED_ALLOCATOR
	GTEST_SKIP() << "the sanitizer's allocator reports an impossible size itself";
#else
	const char *message = "vantrel-fetch: error: failed to allocate memory";
	EXPECT_EXIT(checked_alloc(SIZE_MAX), testing::KilledBySignal(SIGABRT), message);
	void *block = checked_alloc(8);
	EXPECT_EXIT(checked_realloc(block, SIZE_MAX), testing::KilledBySignal(SIGABRT), message);
	free(block);
#endif
}

} // namespace
