// One manifest being parsed. A record that is all zero is the empty state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/libraries.h"

// Bound on the stored signed part, terminator included.
constexpr size_t SIGNED_PART_LIMIT = 256 * 1024;

struct manifest_state {
	uint8_t separator_seen : 1;
	uint8_t format_supported : 1;
	uint8_t format_seen : 1;
	uint8_t date_valid : 1;
	uint8_t expires_valid : 1;

	// seconds since 1970-01-01 00:00:00 UTC; 0 while not valid
	int64_t date;
	int64_t expires;

	// the signed part, every line followed by a newline, then a NUL;
	// null until the first signed line is stored
	char *signed_text;
	size_t signed_length;
	// 0, or 4096 times a power of two
	size_t signed_capacity;

	size_t signature_count;
	// each entry points to one owned 64-byte decoded signature
	uint8_t **signatures;

	// running hash over the signed part
	ecdsa_sha256_context_t hash_state;
	// bytes of signed_text that hash_state has taken in; the rest waits
	// for manifest_hash_stored
	size_t hashed_length;
};
