// The real client queues its request before the TLS handshake, and
// libustream-ssl writes it as soon as the handshake completes; the host name
// is checked only then. So a server whose certificate is trusted but names
// another host has the request (request line and headers) when the client
// reports UCLIENT_ERROR_SSL_CN_MISMATCH. curl checks the name inside the
// handshake and sends nothing; this sends the request as the real client
// would have, over a connection that checks the chain but not the name, and
// closes it at once.
#include <string>

#include <poll.h>

#include "ssl_context.h"
#include "transfer.h"

namespace {

std::string request_text(const struct uclient_transfer *t)
{
	const std::string query = url_part(t->url, CURLUPART_QUERY);
	const std::string port = url_part(t->url, CURLUPART_PORT);
	std::string text = "GET " + url_part(t->url, CURLUPART_PATH) + (query.empty() ? "" : "?" + query) +
			   " HTTP/1.1\r\nHost: " + url_part(t->url, CURLUPART_HOST) +
			   (port.empty() ? "" : ":" + port) + "\r\n";
	for (const curl_slist *h = t->sent_headers; h; h = h->next) {
		std::string line = h->data;
		// "Name;" is curl's way to say an empty value
		if (!line.empty() && line.back() == ';')
			line.back() = ':';
		text += line + "\r\n";
	}
	return text + "\r\n";
}

bool send_all(CURL *easy, const std::string &text, int msecs)
{
	curl_socket_t fd = CURL_SOCKET_BAD;
	if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
		return false;
	size_t done = 0;
	while (done < text.size()) {
		size_t sent = 0;
		const CURLcode result = curl_easy_send(easy, text.data() + done, text.size() - done, &sent);
		if (result == CURLE_AGAIN) {
			pollfd watch = {fd, POLLOUT, 0};
			if (poll(&watch, 1, msecs) <= 0)
				return false;
			continue;
		}
		if (result != CURLE_OK)
			return false;
		done += sent;
	}
	return true;
}

} // namespace

void send_request_despite_name(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	if (!t->ssl_ctx)
		return;
	CURL *easy = curl_easy_init();
	if (!easy)
		return;
	char *url = nullptr;
	curl_blob bundle = {const_cast<char *>(t->ssl_ctx->ca_bundle.data()), t->ssl_ctx->ca_bundle.size(),
			    CURL_BLOB_COPY};
	if (curl_url_get(t->url, CURLUPART_URL, &url, 0) == CURLUE_OK &&
	    curl_easy_setopt(easy, CURLOPT_URL, url) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_CONNECT_ONLY, 1L) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(cl->timeout_msecs)) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char *>(nullptr)) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char *>(nullptr)) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &bundle) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
	    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L) == CURLE_OK && curl_easy_perform(easy) == CURLE_OK)
		send_all(easy, request_text(t), cl->timeout_msecs);
	curl_free(url);
	curl_easy_cleanup(easy);
}
