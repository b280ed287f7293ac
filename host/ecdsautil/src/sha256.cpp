#include <ecdsautil/sha256.h>

void ecdsa_sha256_init(ecdsa_sha256_context_t *ctx)
{
	sha256_init(&ctx->nettle);
}

void ecdsa_sha256_update(ecdsa_sha256_context_t *ctx, const void *data, size_t len)
{
	// nettle copies from data even when len is 0; an empty update may come
	// with a null pointer
	if (len == 0)
		return;
	sha256_update(&ctx->nettle, len, static_cast<const uint8_t *>(data));
}

void ecdsa_sha256_final(ecdsa_sha256_context_t *ctx, uint8_t out[ECDSA_SHA256_HASH_SIZE])
{
	sha256_digest(&ctx->nettle, ECDSA_SHA256_HASH_SIZE, out);
}
