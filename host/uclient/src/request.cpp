#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ssl_context.h"
#include "transfer.h"

namespace {

// For tests of a server that stalls: a positive number here replaces the
// time-out the client asked for.
const char TIMEOUT_OVERRIDE[] = "VANTREL_HOST_UCLIENT_TIMEOUT_MS";

long request_timeout_msecs(const struct uclient *cl)
{
	const char *text = getenv(TIMEOUT_OVERRIDE);
	if (text && *text) {
		char *end = nullptr;
		errno = 0;
		const long value = strtol(text, &end, 10);
		if (errno == 0 && *end == '\0' && value > 0 && value <= INT_MAX)
			return value;
	}
	return cl->timeout_msecs;
}

void forget_headers(struct uclient_transfer *t)
{
	t->headers.clear();
	t->header_bytes = 0;
	t->headers_complete = false;
	t->status = 0;
	t->headers_reported = false;
	t->end_reported = false;
	t->awaiting_status_line = false;
	t->status_peeked = false;
}

// The header list for curl to read while this request runs.
bool copy_request_headers(struct uclient_transfer *t)
{
	curl_slist_free_all(t->sent_headers);
	t->sent_headers = nullptr;
	for (const curl_slist *h = t->request_headers; h; h = h->next) {
		struct curl_slist *grown = curl_slist_append(t->sent_headers, h->data);
		if (!grown)
			return false;
		t->sent_headers = grown;
	}
	return true;
}

bool set_url(struct uclient_transfer *t)
{
	char *url = nullptr;
	if (curl_url_get(t->url, CURLUPART_URL, &url, 0) != CURLUE_OK)
		return false;
	const bool set = curl_easy_setopt(t->easy, CURLOPT_URL, url) == CURLE_OK;
	curl_free(url);
	return set;
}

} // namespace

void close_connection(struct uclient_transfer *t)
{
	if (t->running) {
		curl_multi_remove_handle(t->multi, t->easy);
		t->running = false;
	}
	t->generation++;
	t->body.clear();
	t->refused_len = 0;
	t->finished = false;
	t->result = CURLE_OK;
	uloop_timeout_cancel(&t->resume.timeout);
	uloop_timeout_cancel(&t->inactivity.timeout);
}

void arm_inactivity(struct uclient *cl)
{
	uloop_timeout_set(&cl->transfer->inactivity.timeout, static_cast<int>(request_timeout_msecs(cl)));
}

void end_request(struct uclient_transfer *t)
{
	close_connection(t);
	forget_headers(t);
}

bool start_request(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	end_request(t);
	cl->eof = false;
	cl->data_eof = false;
	cl->error_code = 0;

	// An https:// request without a context fails here, before it connects.
	if (lacks_tls_for(t, t->url) || !apply_tls(t) || !copy_request_headers(t) || !set_url(t) ||
	    curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, t->sent_headers) != CURLE_OK)
		return false;
	// Adding sets curl's timer, and the transfer starts from the loop.
	if (curl_multi_add_handle(t->multi, t->easy) != CURLM_OK)
		return false;
	t->running = true;
	t->awaiting_status_line = true;
	arm_inactivity(cl);
	return true;
}
