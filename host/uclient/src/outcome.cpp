// How a finished transfer is reported: the error callback for a request that
// never got its response (or ran out of time), data_eof for the rest.
#include <string>

#include <strings.h>

#include "transfer.h"

namespace {

// OpenSSL's verification results that are about the name, not the chain:
// X509_V_ERR_HOSTNAME_MISMATCH and X509_V_ERR_IP_ADDRESS_MISMATCH.
const long HOSTNAME_MISMATCH = 62;
const long IP_ADDRESS_MISMATCH = 64;

int tls_failure_code(const struct uclient_transfer *t)
{
	// curl's OpenSSL backend checks the host name itself once OpenSSL has
	// accepted the chain, and then leaves the result clean (0) or
	// unspecified (1); every failure of the chain itself, an expired or
	// not yet valid certificate among them, has a code of its own.
	long verify_result = 0;
	curl_easy_getinfo(t->easy, CURLINFO_SSL_VERIFYRESULT, &verify_result);
	const bool name = verify_result == 0 || verify_result == 1 ||
			  verify_result == HOSTNAME_MISMATCH || verify_result == IP_ADDRESS_MISMATCH;
	return name ? UCLIENT_ERROR_SSL_CN_MISMATCH : UCLIENT_ERROR_SSL_INVALID_CERT;
}

bool ends_with_chunked(const std::string &coding)
{
	const char chunked[] = "chunked";
	const size_t len = sizeof(chunked) - 1;
	return coding.size() >= len && strcasecmp(coding.c_str() + coding.size() - len, chunked) == 0;
}

} // namespace

int failure_code(const struct uclient_transfer *t)
{
	// The time-out is an error however far the response had come.
	if (t->result == CURLE_OPERATION_TIMEDOUT)
		return UCLIENT_ERROR_TIMEDOUT;
	// Once the response has begun, however its body ended, the body's end
	// is what the client hears of.
	if (t->headers_complete)
		return -1;
	switch (t->result) {
	case CURLE_PEER_FAILED_VERIFICATION:
		return tls_failure_code(t);
	case CURLE_SSL_CACERT_BADFILE:
		// The bundle did not load: nothing is trusted.
		return UCLIENT_ERROR_SSL_INVALID_CERT;
	default:
		// Refused, unreachable, unresolved, a failed handshake or alert,
		// a reply that is not HTTP: no response to speak of.
		return UCLIENT_ERROR_CONNECT;
	}
}

bool body_is_complete(const struct uclient_transfer *t)
{
	if (t->result != CURLE_OK)
		return false;
	if (t->status == 204 || t->status == 304)
		return true;
	curl_off_t length = -1;
	curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
	if (length >= 0)
		return true;
	// curl only ends a chunked body without error at its last chunk. A body
	// that ends when the server closes cannot be told from a cut one.
	const response_header *coding = find_header(t, "transfer-encoding");
	return coding && ends_with_chunked(coding->value);
}

bool end_goes_unnoticed(const struct uclient_transfer *t)
{
	if (t->result == CURLE_OK || t->result == CURLE_OPERATION_TIMEDOUT)
		return false;
	const response_header *coding = find_header(t, "transfer-encoding");
	return coding && ends_with_chunked(coding->value);
}
