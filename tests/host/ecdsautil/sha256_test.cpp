/*
 * Checks the library's SHA-256 against known digests, comparing them as lower-case hex. Short
 * messages go in with a single update, and a million letters go in as many uneven pieces, which
 * must give the digest of the whole.
 */
#include <ecdsautil/sha256.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "hex.h"

namespace {

std::string digest_hex(const std::string &message)
{
	ecdsa_sha256_context_t ctx;
	ecdsa_sha256_init(&ctx);
	ecdsa_sha256_update(&ctx, message.data(), message.size());
	uint8_t out[ECDSA_SHA256_HASH_SIZE];
	ecdsa_sha256_final(&ctx, out);
	return to_hex(out, sizeof out);
}

TEST(Sha256, KnownVectors)
{
	struct vector {
		std::string message;
		const char *digest;
	};
	// The 56-byte message leaves no room in its 64-byte block for the padding byte and the 8-byte
	// length, so a second block is needed.
	const vector vectors[] = {
		{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
		 "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
	};
	for (const vector &v : vectors) {
		SCOPED_TRACE(v.message);
		EXPECT_EQ(digest_hex(v.message), v.digest);
	}
}

// Pieces of odd sizes straddle the 64-byte block boundary in every way,
// and empty updates with a null pointer come in between.
TEST(Sha256, MillionAsInOddPieces)
{
	// As long as the largest piece, so every piece can be read from its start.
	const std::string block(4099, 'a');
	const size_t pieces[] = {1, 7, 63, 64, 65, 127, 1000, 4099};
	ecdsa_sha256_context_t ctx;
	ecdsa_sha256_init(&ctx);
	size_t fed = 0;
	for (size_t i = 0; fed < 1000000; i++) {
		// One round of pieces is 5426 bytes. After 184 rounds 998384 are fed, and the final 4099
		// is cut to 289.
		size_t len = std::min(pieces[i % std::size(pieces)], 1000000 - fed);
		ecdsa_sha256_update(&ctx, block.data(), len);
		ecdsa_sha256_update(&ctx, nullptr, 0);
		fed += len;
	}
	uint8_t out[ECDSA_SHA256_HASH_SIZE];
	ecdsa_sha256_final(&ctx, out);
	EXPECT_EQ(to_hex(out, sizeof out),
		  "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace
