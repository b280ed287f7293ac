#include "ssl_context.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "transfer.h"

namespace {

// For tests of a router without a TLS library: set and not empty, it makes
// uclient_new_ssl_context find none.
const char NO_TLS_OVERRIDE[] = "VANTREL_HOST_UCLIENT_NO_TLS";

struct ustream_ssl_ctx *context_new(bool server)
{
	// Only the client side is modelled.
	if (server)
		return nullptr;
	return new (std::nothrow) ustream_ssl_ctx{};
}

// Server certificates and keys belong to the server side.
int context_set_crt_file(struct ustream_ssl_ctx *, const char *)
{
	return -1;
}

int context_set_key_file(struct ustream_ssl_ctx *, const char *)
{
	return -1;
}

bool read_file(const char *name, std::string *text)
{
	FILE *f = fopen(name, "rb");
	if (!f)
		return false;
	char buf[4096];
	size_t got;
	while ((got = fread(buf, 1, sizeof(buf), f)) > 0)
		text->append(buf, got);
	const bool complete = !ferror(f);
	fclose(f);
	return complete;
}

int context_add_ca_crt_file(struct ustream_ssl_ctx *ctx, const char *file)
{
	// A TLS library parses the file and refuses one that holds no
	// certificate; the marker is the stand-in's test for that.
	std::string text;
	if (!read_file(file, &text) || text.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
		return -1;
	ctx->ca_bundle += text;
	if (ctx->ca_bundle.back() != '\n')
		ctx->ca_bundle += '\n';
	return 0;
}

void context_free(struct ustream_ssl_ctx *ctx)
{
	delete ctx;
}

int context_set_require_validation(struct ustream_ssl_ctx *ctx, bool require)
{
	ctx->require_validation = require;
	return 0;
}

const ustream_ssl_ops host_ssl_ops = {
	context_new,
	context_set_crt_file,
	context_set_key_file,
	context_add_ca_crt_file,
	context_free,
	nullptr,
	nullptr,
	nullptr,
	nullptr,
	nullptr,
	context_set_require_validation,
};

bool is_https(CURLU *url)
{
	char *scheme = nullptr;
	if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
		return false;
	// curl gives the scheme in lower case.
	const bool https = std::string_view(scheme) == "https";
	curl_free(scheme);
	return https;
}

template <typename Value>
bool set(CURL *easy, CURLoption option, Value value)
{
	return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

} // namespace

struct ustream_ssl_ctx *uclient_new_ssl_context(const struct ustream_ssl_ops **ops)
{
	const char *no_tls = getenv(NO_TLS_OVERRIDE);
	if (no_tls && *no_tls)
		return nullptr;
	struct ustream_ssl_ctx *ctx = host_ssl_ops.context_new(false);
	if (ctx)
		*ops = &host_ssl_ops;
	return ctx;
}

int uclient_http_set_ssl_ctx(struct uclient *cl, const struct ustream_ssl_ops *ops,
			     struct ustream_ssl_ctx *ctx, bool require_validation)
{
	// Contexts of another table cannot be handed to curl.
	if (ops != &host_ssl_ops || !ctx)
		return -1;
	struct uclient_transfer *t = cl->transfer;
	close_connection(t);
	t->ssl_ctx = ctx;
	t->require_validation = require_validation;
	return 0;
}

bool lacks_tls_for(const struct uclient_transfer *t, CURLU *url)
{
	return !t->ssl_ctx && is_https(url);
}

bool apply_tls(struct uclient_transfer *t)
{
	CURL *easy = t->easy;
	const struct ustream_ssl_ctx *ctx = t->ssl_ctx;
	if (!ctx)
		return true;
	const long verify = t->require_validation || ctx->require_validation ? 1L : 0L;
	// No store of curl's own: only the context's certificates are trusted.
	if (!set(easy, CURLOPT_CAINFO, static_cast<const char *>(nullptr)) ||
	    !set(easy, CURLOPT_CAPATH, static_cast<const char *>(nullptr)) ||
	    !set(easy, CURLOPT_SSL_VERIFYPEER, verify) ||
	    !set(easy, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L))
		return false;
	if (ctx->ca_bundle.empty())
		return set(easy, CURLOPT_CAINFO_BLOB, static_cast<curl_blob *>(nullptr));
	curl_blob bundle = {const_cast<char *>(ctx->ca_bundle.data()), ctx->ca_bundle.size(),
			    CURL_BLOB_COPY};
	return set(easy, CURLOPT_CAINFO_BLOB, &bundle);
}
