/* Host stand-in for libuclient, on libcurl: one HTTP(S) request at a time
 * per client, driven by the uloop stand-in. */
#ifndef VANTREL_HOST_UCLIENT_H
#define VANTREL_HOST_UCLIENT_H

#include <stdbool.h>

#include <libubox/blob.h>
#include <libubox/uloop.h>
#include <libubox/ustream-ssl.h>

#ifdef __cplusplus
extern "C" {
#endif

enum uclient_error_code {
	UCLIENT_ERROR_UNKNOWN = 0,
	UCLIENT_ERROR_CONNECT = 1,
	UCLIENT_ERROR_TIMEDOUT = 2,
	UCLIENT_ERROR_SSL_INVALID_CERT = 3,
	UCLIENT_ERROR_SSL_CN_MISMATCH = 4,
	UCLIENT_ERROR_MISSING_SSL_CONTEXT = 5,
};

enum uclient_log_type {
	UCLIENT_LOG_SSL_ERROR = 0,
	UCLIENT_LOG_SSL_VERIFY_ERROR = 1,
};

struct uclient;
struct uclient_transfer; /* the stand-in's private state */

struct uclient_cb {
	void (*data_read)(struct uclient *cl);
	void (*data_sent)(struct uclient *cl);
	void (*data_eof)(struct uclient *cl);
	void (*header_done)(struct uclient *cl);
	void (*error)(struct uclient *cl, int code);
	void (*log_msg)(struct uclient *cl, enum uclient_log_type type, const char *msg);
};

struct uclient {
	const struct uclient_cb *cb;
	void *priv;

	int timeout_msecs;
	int error_code;
	int status_code;
	bool eof;
	bool data_eof;

	/* response headers of the current response: blobmsg strings, names
	 * in lower case */
	struct blob_attr *meta;

	struct uclient_transfer *transfer;
};

struct uclient *uclient_new(const char *url, const char *auth_str, const struct uclient_cb *cb);
void uclient_free(struct uclient *cl);

/* The time-out measures silence: it runs from the request, and again from
 * each uclient_read that takes body bytes; when it runs out, the request
 * ends with the error callback and UCLIENT_ERROR_TIMEDOUT. For tests, a
 * positive number in VANTREL_HOST_UCLIENT_TIMEOUT_MS replaces MSECS. */
int uclient_set_timeout(struct uclient *cl, int msecs);
int uclient_connect(struct uclient *cl);
void uclient_disconnect(struct uclient *cl);

int uclient_http_set_request_type(struct uclient *cl, const char *type);
int uclient_http_reset_headers(struct uclient *cl);
int uclient_http_set_header(struct uclient *cl, const char *name, const char *value);
int uclient_request(struct uclient *cl);

/* Copies up to LEN buffered body bytes; 0 when none wait. */
int uclient_read(struct uclient *cl, char *buf, int len);

/* The TLS library's operations and a new client context for them; null
 * when no TLS library is installed (the stand-in: when the environment
 * variable VANTREL_HOST_UCLIENT_NO_TLS is set, for tests). */
struct ustream_ssl_ctx *uclient_new_ssl_context(const struct ustream_ssl_ops **ops);

/* Attaches CTX to the client for its requests and the redirects it
 * follows, closing its current connection; the client does not own CTX.
 * Without a context an https:// URL fails: uclient_connect returns
 * UCLIENT_ERROR_MISSING_SSL_CONTEXT, uclient_http_redirect -1. */
int uclient_http_set_ssl_ctx(struct uclient *cl, const struct ustream_ssl_ops *ops,
			     struct ustream_ssl_ctx *ctx, bool require_validation);

/* Follows a 301, 302 or 307 with a usable Location: 1 when the new request
 * has started, 0 when there is nothing to follow, -1 when it failed. */
int uclient_http_redirect(struct uclient *cl);

#ifdef __cplusplus
}
#endif

#endif
