// The run's one TLS context: made when the run first meets an https:// URL,
// then attached to that client and every later one. Making it writes a
// warning when no CA certificate file is installed.
#pragma once

#include "util/libraries.h"

// Before a download of URL is set up. Returns 0 when the client may go on,
// else the download's error code: FETCH_ERR_NO_TLS for an https:// URL on a
// system without a TLS library.
int tls_for_request(struct uclient *cl, const char *url);

// Before the client follows a redirect of the response whose headers are
// in. Returns 0 when it may follow it, else the download's error code.
int tls_for_redirect(struct uclient *cl);
