// SHA-256 digests as byte strings, for comparing a manifest's running hash
// with the hash of what it should have absorbed.
#pragma once

#include <cstdint>
#include <string>

#include "manifest/manifest_state.h"

inline std::string sha256_of(const std::string &data)
{
	ecdsa_sha256_context_t context;
	ecdsa_sha256_init(&context);
	ecdsa_sha256_update(&context, data.data(), data.size());
	uint8_t digest[ECDSA_SHA256_HASH_SIZE];
	ecdsa_sha256_final(&context, digest);
	return std::string(reinterpret_cast<char *>(digest), sizeof digest);
}

// What the running hash has absorbed so far, without finishing it.
inline std::string digest_so_far(const manifest_state &state)
{
	ecdsa_sha256_context_t copy = state.hash_state;
	uint8_t digest[ECDSA_SHA256_HASH_SIZE];
	ecdsa_sha256_final(&copy, digest);
	return std::string(reinterpret_cast<char *>(digest), sizeof digest);
}
