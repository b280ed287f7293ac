/*
 * Checks ECDSA verification, and the counting of valid signatures over a list of keys, against
 * keys and signatures made by the installed ecdsautils commands. The suite makes three signers
 * once, and before each test SetUp parses their hex into the library's types. A message hash and a
 * signature are first prepared into a context, which is then checked against one key or a list of
 * keys. The last test needs no commands: it builds a signature that fits two keys with the
 * library's own curve arithmetic.
 */
#include <ecdsautil/ecdsa.h>
#include <ecdsautil/sha256.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "debian_ecdsautils.h"
#include "hex.h"

namespace {

ecc_int256_t hash_of(const std::string &message)
{
	ecdsa_sha256_context_t ctx;
	ecdsa_sha256_init(&ctx);
	ecdsa_sha256_update(&ctx, message.data(), message.size());
	ecc_int256_t hash;
	ecdsa_sha256_final(&ctx, hash.p);
	return hash;
}

// The first 32 bytes are r and the last 32 are s. Malformed text records a test failure and gives
// an all-zero signature, so the caller still goes on.
ecdsa_signature_t signature_from_hex(const std::string &text)
{
	ecdsa_signature_t signature{};
	std::optional<std::vector<uint8_t>> bytes = from_hex(text);
	EXPECT_TRUE(bytes && bytes->size() == 64) << text;
	if (bytes && bytes->size() == 64) {
		std::memcpy(signature.r.p, bytes->data(), 32);
		std::memcpy(signature.s.p, bytes->data() + 32, 32);
	}
	return signature;
}

std::string signature_to_hex(const ecdsa_signature_t &signature)
{
	return to_hex(signature.r.p, 32) + to_hex(signature.s.p, 32);
}

ecc_int256_t packed_from_hex(const std::string &text)
{
	ecc_int256_t packed{};
	std::optional<std::vector<uint8_t>> bytes = from_hex(text);
	EXPECT_TRUE(bytes && bytes->size() == 32) << text;
	if (bytes && bytes->size() == 32)
		std::memcpy(packed.p, bytes->data(), 32);
	return packed;
}

ecc_25519_work_t key_from_hex(const std::string &text)
{
	ecc_int256_t packed = packed_from_hex(text);
	ecc_25519_work_t key;
	EXPECT_TRUE(ecc_25519_load_packed_legacy(&key, &packed)) << text;
	return key;
}

// The context depends on the message and the signature but not on a key, so one context can be
// tried against many keys, as the list test does.
ecdsa_verify_context_t prepared(const std::string &message, const ecdsa_signature_t &signature)
{
	ecc_int256_t hash = hash_of(message);
	ecdsa_verify_context_t ctx;
	ecdsa_verify_prepare_legacy(&ctx, &hash, &signature);
	return ctx;
}

bool verifies(const std::string &message, const ecdsa_signature_t &signature,
	      const ecc_25519_work_t &key)
{
	ecdsa_verify_context_t ctx = prepared(message, signature);
	return ecdsa_verify_legacy(&ctx, &key);
}

// a + b for 256-bit little-endian numbers whose sum fits
ecc_int256_t plus(const ecc_int256_t &a, const ecc_int256_t &b)
{
	ecc_int256_t sum;
	unsigned carry = 0;
	for (size_t i = 0; i < 32; i++) {
		// The largest step is 255 + 255 + 1 = 511, so the carry is 0 or 1 after the shift. For
		// example 0xff + 0x02 is 0x101: byte 0x01 is stored and 1 is carried.
		carry += a.p[i] + b.p[i];
		sum.p[i] = static_cast<uint8_t>(carry);
		carry >>= 8;
	}
	return sum;
}

const char signed_text[] = "version 2024.1\nmirror-list 3\n";

// Three keys from ecdsakeygen and each one's signature over signed_text from
// ecdsasign, made once for the whole suite.
struct signers {
	// Kept for the whole suite, because tests pass its path to ecdsaverify long after the signing.
	// keys[i] made signatures[i], and both vectors grow together.
	std::unique_ptr<scratch_file> message_file;
	std::vector<debian_key> keys;
	std::vector<std::string> signatures;
};

class EcdsaAgainstDebian : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		if (!ecdsautils_installed())
			return;
		made = std::make_unique<signers>();
		made->message_file = std::make_unique<scratch_file>(signed_text);
		for (int i = 0; i < 3; i++) {
			std::optional<debian_key> key = debian_generate_key();
			// An early return leaves fewer than three keys, which SetUp reports as a failure in
			// each test.
			if (!key)
				return;
			std::optional<std::string> signature =
				debian_sign(*key, made->message_file->path);
			if (!signature)
				return;
			made->keys.push_back(*key);
			made->signatures.push_back(*signature);
		}
	}

	// Dropping the signers also removes the message file.
	static void TearDownTestSuite() { made.reset(); }

	void SetUp() override
	{
		// This comes first because made is also null when the commands are absent; that has to be
		// a skip and not a failure.
		if (!ecdsautils_installed())
			GTEST_SKIP() << "Debian's ecdsautils commands are not installed";
		ASSERT_TRUE(made && made->keys.size() == 3)
			<< "ecdsakeygen or ecdsasign failed";
		// Each test gets a new fixture object, so these vectors start empty.
		for (const debian_key &key : made->keys)
			keys.push_back(key_from_hex(key.public_hex));
		for (const std::string &text : made->signatures)
			signatures.push_back(signature_from_hex(text));
	}

	const std::string &message_path() const { return made->message_file->path; }

	static std::unique_ptr<signers> made;
	std::vector<ecc_25519_work_t> keys;
	std::vector<ecdsa_signature_t> signatures;
};

std::unique_ptr<signers> EcdsaAgainstDebian::made;

TEST_F(EcdsaAgainstDebian, TheirSignaturesVerify)
{
	for (size_t i = 0; i < keys.size(); i++) {
		SCOPED_TRACE(made->signatures[i]);
		// The command must accept its own signature first, so that a failure further down points
		// at the library and not at the fixture.
		EXPECT_TRUE(debian_verifies(made->signatures[i], made->keys[i].public_hex, message_path()));
		EXPECT_TRUE(ecdsa_is_valid_pubkey(&keys[i]));
		EXPECT_TRUE(verifies(signed_text, signatures[i], keys[i]));
	}

	// An empty text hashes and signs like any other.
	scratch_file empty("");
	std::optional<std::string> signature = debian_sign(made->keys[0], empty.path);
	ASSERT_TRUE(signature);
	EXPECT_TRUE(verifies("", signature_from_hex(*signature), keys[0]));
}

TEST_F(EcdsaAgainstDebian, OneBitChangeIsRejected)
{
	enum class part { r, s, message, key };
	struct change {
		part where;
		size_t bit;
	};
	// Bit n is bit n % 8 of byte n / 8: bit 252 is mask 0x10 in byte 31. A flip changes r or s by
	// a power of two, which is no multiple of the odd prime q, so the value mod q changes too. The
	// last message bit is 8 * 29 - 1 = 231, the top bit of the final line end.
	const change changes[] = {
		{part::r, 0},       {part::r, 131},     {part::r, 252},   {part::r, 255},
		{part::s, 0},       {part::s, 77},      {part::s, 252},   {part::s, 255},
		{part::message, 0}, {part::message, 8 * (sizeof signed_text - 1) - 1},
		{part::key, 0},     {part::key, 100},   {part::key, 255},
	};
	for (const change &c : changes) {
		SCOPED_TRACE(testing::Message() << "part " << static_cast<int>(c.where) << " bit " << c.bit);
		// Fresh copies in each round keep the difference to exactly one bit.
		ecdsa_signature_t signature = signatures[0];
		std::string message = signed_text;
		ecc_int256_t packed = packed_from_hex(made->keys[0].public_hex);
		uint8_t mask = static_cast<uint8_t>(1u << (c.bit % 8));
		switch (c.where) {
		case part::r: signature.r.p[c.bit / 8] ^= mask; break;
		case part::s: signature.s.p[c.bit / 8] ^= mask; break;
		case part::message: message[c.bit / 8] = static_cast<char>(message[c.bit / 8] ^ mask); break;
		case part::key: packed.p[c.bit / 8] ^= mask; break;
		}
		ecc_25519_work_t key;
		// A changed key that is no point on the curve cannot verify anything.
		if (!ecc_25519_load_packed_legacy(&key, &packed))
			continue;
		EXPECT_FALSE(verifies(message, signature, key));
	}
}

TEST_F(EcdsaAgainstDebian, ZeroRorSIsNeverValid)
{
	ecdsa_signature_t all_zero{};
	// q is zero mod q although its bytes are not zero, so a test for all-zero bytes alone would
	// let this one through.
	ecdsa_signature_t order_both{ecc_25519_gf_order, ecc_25519_gf_order};
	ecdsa_signature_t zero_r{{}, signatures[0].s};
	ecdsa_signature_t zero_s{signatures[0].r, {}};
	for (const ecdsa_signature_t &signature : {all_zero, order_both, zero_r, zero_s}) {
		SCOPED_TRACE(signature_to_hex(signature));
		for (const ecc_25519_work_t &key : keys)
			EXPECT_FALSE(verifies(signed_text, signature, key));
		EXPECT_FALSE(verifies(signed_text, signature, ecc_25519_work_default_base));
	}
}

TEST_F(EcdsaAgainstDebian, AnotherKeysSignatureDoesNotVerify)
{
	// With three signers this tries the six pairs of a signature and a key that is not its own.
	for (size_t signer = 0; signer < keys.size(); signer++) {
		for (size_t key = 0; key < keys.size(); key++) {
			if (key != signer) {
				EXPECT_FALSE(verifies(signed_text, signatures[signer], keys[key]))
					<< "signer " << signer << " key " << key;
			}
		}
	}
}

TEST_F(EcdsaAgainstDebian, ListCountsEachSignatureAndKeyOnce)
{
	// r + q is the same number mod q: a second valid encoding of a
	// signature, which a hostile mirror could add to look like two signers.
	ecdsa_signature_t reencoded = signatures[0];
	// A reduced r is below q, and q is just above 2^252, so the sum stays below 2^254 and fits in
	// 32 bytes.
	reencoded.r = plus(reencoded.r, ecc_25519_gf_order);
	// Both checks must hold for the counts below to mean anything: were the second encoding simply
	// invalid, the pair {0, 3} would count 1 without any duplicate having been recognised.
	ASSERT_TRUE(debian_verifies(signature_to_hex(reencoded), made->keys[0].public_hex, message_path()));
	ASSERT_TRUE(verifies(signed_text, reencoded, keys[0]));

	const ecdsa_signature_t zero{};
	// Index 3 is signer 0 again in its second encoding, and index 4 is the zero signature.
	const ecdsa_signature_t all[] = {signatures[0], signatures[1], signatures[2], reencoded, zero};
	struct count_case {
		const char *what;
		// Indexes into all, while the next vector holds indexes into the fixture's keys. In {0, 3}
		// against {0, 1, 2} both signatures fit key 0 alone, so the count is 1.
		std::vector<size_t> signatures;
		std::vector<size_t> keys;
		size_t expected;
	};
	const count_case cases[] = {
		{"two signers of three keys", {0, 1}, {0, 1, 2}, 2},
		{"signers in another order than the keys", {2, 0}, {0, 1, 2}, 2},
		{"every signer", {0, 1, 2}, {2, 1, 0}, 3},
		{"one signature twice, one key", {0, 0}, {0}, 1},
		{"one signature twice, three keys", {0, 0}, {0, 1, 2}, 1},
		{"two signatures by one key", {0, 3}, {0, 1, 2}, 1},
		{"a signer whose key is not listed", {0, 1}, {0, 2}, 1},
		{"zero signatures among real ones", {4, 1, 4}, {0, 1, 2}, 1},
		{"no keys", {0, 1}, {}, 0},
		{"no signatures", {}, {0, 1, 2}, 0},
	};
	for (const count_case &c : cases) {
		SCOPED_TRACE(c.what);
		std::vector<ecdsa_verify_context_t> ctxs;
		for (size_t i : c.signatures)
			ctxs.push_back(prepared(signed_text, all[i]));
		std::vector<ecc_25519_work_t> listed;
		for (size_t j : c.keys)
			listed.push_back(keys[j]);
		// For the empty cases data() may be null, so the list function has to cope with a null
		// pointer and a length of 0.
		EXPECT_EQ(ecdsa_verify_list_legacy(ctxs.data(), ctxs.size(), listed.data(), listed.size()),
			  c.expected);
	}
}

// A signature made to fit two keys. With s = r, u2 is 1 and u1*G + Q can be
// picked first: R = a*G + Q, r = x(R) mod q, hash = a*r. The point with R's
// legacy x and the other y, minus a*G, is then a second key (outside the
// group of order q) for which the same signature holds.
struct two_key_signature {
	ecc_int256_t hash;
	ecdsa_signature_t signature;
	ecc_25519_work_t first, second;
};

// The verifier computes u1 = hash / s = a*r / r = a, which leads back to the chosen point. With a
// toy q of 13, a = 5 and r = 3, the hash is 15 mod 13 = 2, and 2 / 3 = 2 * 9 = 18 = 5 mod 13.
two_key_signature make_two_key_signature(uint8_t secret, uint8_t a_low)
{
	two_key_signature made;
	ecc_int256_t d{}, a{};
	d.p[0] = secret;
	a.p[0] = a_low;
	// a becomes 0x77 * 2^160 + a_low, which is far below q and needs no reduction.
	a.p[20] = 0x77;
	ecc_25519_scalarmult_base(&made.first, &d);

	ecc_25519_work_t a_g, point;
	ecc_25519_scalarmult_base(&a_g, &a);
	ecc_25519_add(&point, &a_g, &made.first);
	ecc_int256_t x;
	ecc_25519_store_xy_legacy(&x, nullptr, &point);
	// x is a field element and can be larger than q, while r is a number mod q.
	ecc_25519_gf_reduce(&made.signature.r, &x);
	made.signature.s = made.signature.r;
	ecc_25519_gf_mult(&made.hash, &a, &made.signature.r);

	ecc_int256_t packed;
	ecc_25519_store_packed_legacy(&packed, &point);
	// The top bit of the packed form picks between the two points that share this x.
	packed.p[31] ^= 0x80;
	ecc_25519_work_t mirrored;
	EXPECT_TRUE(ecc_25519_load_packed_legacy(&mirrored, &packed));
	// Now a*G + second is the mirrored point, which has the same x as a*G + first and so gives the
	// same r.
	ecc_25519_sub(&made.second, &mirrored, &a_g);
	return made;
}

TEST(EcdsaList, SignatureValidForTwoKeysCountsOnce)
{
	const two_key_signature one = make_two_key_signature(0x35, 0x19);
	const two_key_signature other = make_two_key_signature(0x63, 0x2b);
	ecdsa_verify_context_t ctxs[2];
	ecdsa_verify_prepare_legacy(&ctxs[0], &one.hash, &one.signature);
	ecdsa_verify_prepare_legacy(&ctxs[1], &other.hash, &other.signature);
	// The counts below show something only if the first signature really holds for both of its
	// keys.
	ASSERT_TRUE(ecdsa_verify_legacy(&ctxs[0], &one.first));
	ASSERT_TRUE(ecdsa_verify_legacy(&ctxs[0], &one.second));
	ASSERT_TRUE(ecdsa_verify_legacy(&ctxs[1], &other.first));

	const ecc_25519_work_t both[] = {one.first, one.second};
	EXPECT_EQ(ecdsa_verify_list_legacy(ctxs, 1, both, 2), 1u);
	const ecc_25519_work_t three[] = {one.second, one.first, other.first};
	// The first context fits keys 0 and 1 and the second fits key 2. Counting matching keys would
	// give 3, but there are only two signatures.
	EXPECT_EQ(ecdsa_verify_list_legacy(ctxs, 2, three, 3), 2u);
}

} // namespace
