// One blocking HTTP GET over uclient, streamed to a data callback.
#pragma once

#include <cstdint>

#include "util/libraries.h"

// The record of one download, reachable through the client's priv pointer.
struct fetch_context {
	void *custom;
	int32_t redirects;
	int32_t error_code;
	int32_t downloaded;
	int32_t expected_length;
	// the headers of a response with status 200 have been taken, so what
	// the client holds from now on is body
	bool receiving_body;
};

enum : int {
	FETCH_ERR_CONNECT = 1,
	FETCH_ERR_TIMEOUT = 2,
	// the library's codes for a certificate that fails validation
	FETCH_ERR_CERT_NOT_TRUSTED = 3,
	FETCH_ERR_CERT_HOST_MISMATCH = 4,
	// an https:// URL, and no TLS library to speak it with
	FETCH_ERR_NO_TLS = 5,
	FETCH_ERR_REDIRECT_FAILED = 32,
	FETCH_ERR_TOO_MANY_REDIRECTS = 33,
	FETCH_ERR_CONNECTION_RESET = 34,
	FETCH_ERR_SIZE_MISMATCH = 35,
	// a status line whose number is no HTTP status (outside 100 to 599)
	FETCH_ERR_INVALID_STATUS = 36,
	// combined with an HTTP status, which is below 0x400
	FETCH_ERR_HTTP_STATUS = 0x400,
	// combined with the signal number
	FETCH_ERR_INTERRUPTED = 0x800,
};

constexpr int FETCH_TIMEOUT_MS = 300000;
constexpr int FETCH_MAX_REDIRECTS = 10;

using fetch_data_callback = void (*)(struct uclient *cl);

// Runs the event loop until the download has ended, which is at most
// FETCH_TIMEOUT_MS in all, redirects and connects included; only the
// system's resolver bounds a name lookup. Returns 0 when the body
// arrived whole, else a download error code. FIRMWARE_VERSION, when not
// null, is sent as X-Firmware-Version.
int http_fetch(const char *url, fetch_data_callback data_callback, void *custom,
	       int32_t expected_length, const char *firmware_version);

// The data callback's only way to take body bytes: at most LEN into BUF.
// Returns their number, 0 when none wait, a negative number on an error
// (-1 when this read took the body past the expected length, which ends the
// download; the bytes are then not to be used).
int fetch_read(struct uclient *cl, char *buf, int len);

// English text of a nonzero download error code. Formatted texts live in one
// static buffer that the next formatting call overwrites.
const char *fetch_error_text(int code);
