/* Host stand-in for libustream-ssl's interface as libuclient uses it: an
 * opaque TLS context and the table of the TLS library's operations. */
#ifndef VANTREL_HOST_USTREAM_SSL_H
#define VANTREL_HOST_USTREAM_SSL_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ustream_ssl_ctx;

/* The members keep the real table's order. The stand-in has no streams of
 * its own, so the stream and server operations (init_fd, init,
 * set_peer_cn) and the cipher and debug settings are not modelled: they
 * stay null and cannot be called with arguments. */
struct ustream_ssl_ops {
	struct ustream_ssl_ctx *(*context_new)(bool server);
	int (*context_set_crt_file)(struct ustream_ssl_ctx *ctx, const char *file);
	int (*context_set_key_file)(struct ustream_ssl_ctx *ctx, const char *file);
	/* 0 when FILE held at least one certificate and they were added */
	int (*context_add_ca_crt_file)(struct ustream_ssl_ctx *ctx, const char *file);
	void (*context_free)(struct ustream_ssl_ctx *ctx);

	void (*init_fd)(void);
	void (*init)(void);
	void (*set_peer_cn)(void);
	void (*context_set_ciphers)(void);
	void (*context_set_debug)(void);
	int (*context_set_require_validation)(struct ustream_ssl_ctx *ctx, bool require);
};

#ifdef __cplusplus
}
#endif

#endif
