#include "http/tls_context.h"

#include <cstdio>
#include <cstring>

#include <glob.h>

#include "http/fetch.h"
#include "http/response_header.h"

namespace {

// Where OpenWrt's ca-certificates and ca-bundle packages put the trusted
// certificates; on Debian the pattern finds the one bundle.
const char CA_FILES[] = "/etc/ssl/certs/*.crt";

// Made at most once per run and kept until the process ends. Loading the
// TLS library and parsing the store cost a router real time, so a run that
// never meets an https:// URL does neither.
struct run_tls {
	bool made;
	const struct ustream_ssl_ops *ops;
	// null when no TLS library is installed
	struct ustream_ssl_ctx *ctx;
};

run_tls tls;

// As libuclient knows the scheme: by its lower-case prefix. A URL it would
// refuse needs no TLS library loaded for it.
bool is_https(const char *url)
{
	return strncmp(url, "https://", 8) == 0;
}

void add_ca_files()
{
	glob_t found;
	// glob sorts the names, so the files are added in name order. A file
	// that does not load is left out and the others still count.
	if (glob(CA_FILES, 0, nullptr, &found) != 0) {
		// Without it every https:// mirror fails as untrusted, which
		// alone reads like a server at fault.
		fprintf(stderr,
			"vantrel-fetch: warning: no CA certificates in %s, so no https:// mirror can be "
			"trusted; install ca-certificates or ca-bundle\n",
			CA_FILES);
		return;
	}
	for (size_t i = 0; i < found.gl_pathc; i++)
		tls.ops->context_add_ca_crt_file(tls.ctx, found.gl_pathv[i]);
	globfree(&found);
}

void make_context()
{
	tls.made = true;
	tls.ctx = uclient_new_ssl_context(&tls.ops);
	if (tls.ctx)
		add_ca_files();
}

// Validation is always required: a mirror whose certificate does not check
// out is a failed download, never a connection without it.
bool attach(struct uclient *cl)
{
	return uclient_http_set_ssl_ctx(cl, tls.ops, tls.ctx, true) == 0;
}

// The Location of a response that uclient_http_redirect would follow.
const char *followed_location(struct uclient *cl)
{
	const int status = cl->status_code;
	if (status != 301 && status != 302 && status != 307)
		return nullptr;
	return response_header(cl, "location");
}

} // namespace

int tls_for_request(struct uclient *cl, const char *url)
{
	const bool https = is_https(url);
	if (!tls.made && https)
		make_context();
	if (tls.ctx)
		return attach(cl) ? 0 : FETCH_ERR_CONNECT;
	return https ? FETCH_ERR_NO_TLS : 0;
}

int tls_for_redirect(struct uclient *cl)
{
	// A relative Location keeps the scheme of the request, whose client
	// already has the context if it needed one.
	const char *location = followed_location(cl);
	if (!location || !is_https(location))
		return 0;
	if (tls.made)
		return tls.ctx ? 0 : FETCH_ERR_NO_TLS;
	make_context();
	if (!tls.ctx)
		return FETCH_ERR_NO_TLS;
	return attach(cl) ? 0 : FETCH_ERR_REDIRECT_FAILED;
}
