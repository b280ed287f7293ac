/* Host stand-in for libecdsautil's SHA-256, on nettle. */
#ifndef VANTREL_HOST_ECDSAUTIL_SHA256_H
#define VANTREL_HOST_ECDSAUTIL_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <nettle/sha2.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ECDSA_SHA256_HASH_SIZE 32

/* A plain struct: zeroing it is harmless; ecdsa_sha256_init starts it. */
typedef struct {
	struct sha256_ctx nettle;
} ecdsa_sha256_context_t;

void ecdsa_sha256_init(ecdsa_sha256_context_t *ctx);
void ecdsa_sha256_update(ecdsa_sha256_context_t *ctx, const void *data, size_t len);
void ecdsa_sha256_final(ecdsa_sha256_context_t *ctx, uint8_t out[ECDSA_SHA256_HASH_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
