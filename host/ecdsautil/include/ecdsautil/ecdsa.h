/* Host stand-in for libecdsautil's ECDSA verification over libuecc's
 * legacy curve. */
#ifndef VANTREL_HOST_ECDSAUTIL_ECDSA_H
#define VANTREL_HOST_ECDSAUTIL_ECDSA_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* libuecc declares no C linkage of its own */
#include <libuecc/ecc.h>

/* r then s, each a 256-bit little-endian number */
typedef struct {
	ecc_int256_t r;
	ecc_int256_t s;
} ecdsa_signature_t;

/* What a signature's verification needs that does not depend on the key. */
typedef struct {
	ecc_25519_work_t s1; /* u1 * G */
	ecc_int256_t s2;     /* u2 */
	ecc_int256_t r;      /* r mod q */
	bool plausible;      /* r and s are not 0 mod q */
} ecdsa_verify_context_t;

bool ecdsa_is_valid_pubkey(const ecc_25519_work_t *pubkey);

void ecdsa_verify_prepare_legacy(ecdsa_verify_context_t *ctx, const ecc_int256_t *hash,
				 const ecdsa_signature_t *signature);
bool ecdsa_verify_legacy(const ecdsa_verify_context_t *ctx, const ecc_25519_work_t *pubkey);

/* Number of signatures valid for distinct keys: each context and each key
 * counts at most once. */
size_t ecdsa_verify_list_legacy(const ecdsa_verify_context_t *ctxs, size_t n,
				const ecc_25519_work_t *pubkeys, size_t m);

#ifdef __cplusplus
}
#endif

#endif
