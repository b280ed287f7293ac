/*
 * Maps a download error code to text in two stages: codes carrying a flag bit are formatted with
 * the number packed beside the flag, and the plain codes select a constant string.
 */
#include "http/fetch.h"

#include <cstdio>

const char *fetch_error_text(int code)
{
	// Room for "Interrupted by signal -2147483648" and its terminator, the
	// longest text either format can give.
	static char formatted[34];

	// The flags must be tested before the switch, which knows only bare codes. Status 404 arrives
	// as 0x594, and clearing 0x400 gives 404 back.
	if (code & FETCH_ERR_HTTP_STATUS) {
		snprintf(formatted, sizeof(formatted), "HTTP error %d", code & ~FETCH_ERR_HTTP_STATUS);
		return formatted;
	}
	// Signal 15 arrives as 0x80F; clearing 0x800 leaves 15.
	if (code & FETCH_ERR_INTERRUPTED) {
		snprintf(formatted, sizeof(formatted), "Interrupted by signal %d",
			 code & ~FETCH_ERR_INTERRUPTED);
		return formatted;
	}
	switch (code) {
	case FETCH_ERR_CONNECT:
		return "Connection failed";
	case FETCH_ERR_TIMEOUT:
		return "Connection timed out";
	case FETCH_ERR_CERT_NOT_TRUSTED:
		return "Certificate not trusted";
	case FETCH_ERR_CERT_HOST_MISMATCH:
		return "Certificate does not match the host name";
	case FETCH_ERR_NO_TLS:
		return "HTTPS is not available (no TLS library installed)";
	case FETCH_ERR_REDIRECT_FAILED:
		return "Failed to redirect";
	case FETCH_ERR_TOO_MANY_REDIRECTS:
		return "Too many redirects";
	case FETCH_ERR_CONNECTION_RESET:
		return "Connection reset prematurely";
	case FETCH_ERR_SIZE_MISMATCH:
		return "Incorrect file size";
	case FETCH_ERR_INVALID_STATUS:
		return "Invalid HTTP status";
	default:
		// 0, the library's codes 6 to 31, and anything else
		return "Unknown error";
	}
}
