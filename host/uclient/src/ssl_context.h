// The stand-in's TLS context, and how a client's requests use it. curl does
// the TLS; the context only carries what the client hands curl.
#pragma once

#include <string>

#include <curl/curl.h>

#include <libubox/ustream-ssl.h>

struct uclient_transfer;

struct ustream_ssl_ctx {
	bool require_validation = false;
	// Every CA file added, one after another: curl takes them as one
	// in-memory bundle and trusts nothing else.
	std::string ca_bundle;
};

// Whether URL is https:// and the client has no context to speak TLS with.
bool lacks_tls_for(const struct uclient_transfer *t, CURLU *url);

// curl's TLS settings for the next request, from the attached context.
bool apply_tls(struct uclient_transfer *t);
