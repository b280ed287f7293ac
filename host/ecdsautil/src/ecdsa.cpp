#include <ecdsautil/ecdsa.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool equal(const ecc_int256_t &a, const ecc_int256_t &b)
{
	return std::memcmp(a.p, b.p, sizeof a.p) == 0;
}

struct free_deleter {
	void operator()(void *p) const { std::free(p); }
};

} // namespace

bool ecdsa_is_valid_pubkey(const ecc_25519_work_t *pubkey)
{
	if (ecc_25519_is_identity(pubkey))
		return false;
	// A point with a small-order part is nobody's key: it is no identity
	// and no small-order point either, and only q*P tells it apart.
	ecc_25519_work_t multiple;
	ecc_25519_scalarmult(&multiple, &ecc_25519_gf_order, pubkey);
	return ecc_25519_is_identity(&multiple);
}

void ecdsa_verify_prepare_legacy(ecdsa_verify_context_t *ctx, const ecc_int256_t *hash,
				 const ecdsa_signature_t *signature)
{
	// libuecc's field operations take any 256-bit number and work mod q,
	// so the hash and s need no reduction of their own; r is compared
	// byte for byte later and is kept reduced.
	ecc_25519_gf_reduce(&ctx->r, &signature->r);
	// With r or s zero every key would "verify" some forged signature
	// (an all-zero one above all), so such a signature is refused up front.
	ctx->plausible = !ecc_25519_gf_is_zero(&ctx->r) && !ecc_25519_gf_is_zero(&signature->s);

	ecc_int256_t w, u1;
	ecc_25519_gf_recip(&w, &signature->s);
	ecc_25519_gf_mult(&u1, hash, &w);
	ecc_25519_scalarmult_base(&ctx->s1, &u1);
	// gf_mult may leave a multiple of q on top. That changes nothing for a
	// key of order q, but u2*Q must be one point whatever key is loaded.
	ecc_25519_gf_mult(&ctx->s2, &ctx->r, &w);
	ecc_25519_gf_reduce(&ctx->s2, &ctx->s2);
}

bool ecdsa_verify_legacy(const ecdsa_verify_context_t *ctx, const ecc_25519_work_t *pubkey)
{
	if (!ctx->plausible)
		return false;

	ecc_25519_work_t point;
	ecc_25519_scalarmult(&point, &ctx->s2, pubkey);
	ecc_25519_add(&point, &ctx->s1, &point);

	// The identity stores as x = 0, which never matches the non-zero r
	// that a plausible signature has.
	ecc_int256_t x;
	ecc_25519_store_xy_legacy(&x, nullptr, &point);
	ecc_25519_gf_reduce(&x, &x);
	return equal(x, ctx->r);
}

size_t ecdsa_verify_list_legacy(const ecdsa_verify_context_t *ctxs, size_t n,
				const ecc_25519_work_t *pubkeys, size_t m)
{
	if (n == 0 || m == 0)
		return 0;
	std::unique_ptr<bool[], free_deleter> key_used(static_cast<bool *>(std::calloc(m, sizeof(bool))));
	// Counting nothing is the safe answer when there is no memory to count with.
	if (!key_used)
		return 0;

	size_t valid = 0;
	for (size_t i = 0; i < n; i++) {
		for (size_t j = 0; j < m; j++) {
			if (key_used[j] || !ecdsa_verify_legacy(&ctxs[i], &pubkeys[j]))
				continue;
			key_used[j] = true;
			valid++;
			break;
		}
	}
	return valid;
}
