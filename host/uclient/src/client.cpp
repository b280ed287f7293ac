#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "ssl_context.h"
#include "transfer.h"

namespace {

const int DEFAULT_TIMEOUT_MSECS = 30000;

bool curl_is_ready()
{
	static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
	return ready;
}

template <typename Value>
bool set(CURL *easy, CURLoption option, Value value)
{
	return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

// What stays the same for every request of the client.
bool configure(struct uclient *cl, const char *auth_str)
{
	CURL *easy = cl->transfer->easy;
	return set(easy, CURLOPT_NOSIGNAL, 1L) &&
	       // The client follows redirects itself, through uclient_http_redirect.
	       set(easy, CURLOPT_FOLLOWLOCATION, 0L) &&
	       set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
	       set(easy, CURLOPT_PATH_AS_IS, 1L) &&
	       // Never a proxy from the environment.
	       set(easy, CURLOPT_PROXY, "") &&
	       set(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
	       // One connection per request: no idle socket outlives its request.
	       set(easy, CURLOPT_FORBID_REUSE, 1L) &&
	       set(easy, CURLOPT_HEADERFUNCTION, record_header_line) &&
	       set(easy, CURLOPT_HEADERDATA, cl) &&
	       set(easy, CURLOPT_WRITEFUNCTION, record_body) &&
	       set(easy, CURLOPT_WRITEDATA, cl) &&
	       (!auth_str || (set(easy, CURLOPT_USERPWD, auth_str) &&
			      set(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))));
}

bool is_header_text(std::string_view text)
{
	return text.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

struct uclient *uclient_new(const char *url, const char *auth_str, const struct uclient_cb *cb)
{
	if (!url || !cb || !curl_is_ready())
		return nullptr;
	CURLU *parsed = parse_http_url(url);
	if (!parsed)
		return nullptr;

	struct uclient *cl = new (std::nothrow) uclient{};
	struct uclient_transfer *t = new (std::nothrow) uclient_transfer{};
	if (!cl || !t) {
		curl_url_cleanup(parsed);
		delete cl;
		delete t;
		return nullptr;
	}
	cl->cb = cb;
	cl->timeout_msecs = DEFAULT_TIMEOUT_MSECS;
	cl->transfer = t;
	t->url = parsed;
	t->multi = curl_multi_init();
	t->easy = curl_easy_init();
	if (!t->multi || !t->easy || !attach_to_loop(cl) || !configure(cl, auth_str) ||
	    blob_buf_init(&t->meta, 0) != 0) {
		uclient_free(cl);
		return nullptr;
	}
	cl->meta = t->meta.head;
	return cl;
}

void uclient_free(struct uclient *cl)
{
	if (!cl)
		return;
	struct uclient_transfer *t = cl->transfer;
	if (t->dispatch_alive)
		*t->dispatch_alive = false;
	end_request(t);
	// The multi handle goes first: while it lives it may still call back.
	if (t->multi)
		curl_multi_cleanup(t->multi);
	if (t->easy)
		curl_easy_cleanup(t->easy);
	detach_from_loop(t);
	curl_url_cleanup(t->url);
	curl_slist_free_all(t->request_headers);
	curl_slist_free_all(t->sent_headers);
	blob_buf_free(&t->meta);
	delete t;
	delete cl;
}

int uclient_set_timeout(struct uclient *cl, int msecs)
{
	if (msecs <= 0)
		return -1;
	cl->timeout_msecs = msecs;
	return 0;
}

int uclient_connect(struct uclient *cl)
{
	if (lacks_tls_for(cl->transfer, cl->transfer->url))
		return UCLIENT_ERROR_MISSING_SSL_CONTEXT;
	// curl connects as the first step of each request.
	return 0;
}

void uclient_disconnect(struct uclient *cl)
{
	end_request(cl->transfer);
}

int uclient_http_set_request_type(struct uclient *, const char *type)
{
	// No request body can be given, so GET is the one method that makes sense.
	return strcmp(type, "GET") == 0 ? 0 : -1;
}

int uclient_http_reset_headers(struct uclient *cl)
{
	curl_slist_free_all(cl->transfer->request_headers);
	cl->transfer->request_headers = nullptr;
	return 0;
}

int uclient_http_set_header(struct uclient *cl, const char *name, const char *value)
{
	if (!*name || !is_header_text(name) || !is_header_text(value))
		return -1;
	// "Name;" is how curl is told to send a header with an empty value.
	const std::string line = *value ? std::string(name) + ": " + value : std::string(name) + ";";
	struct curl_slist *grown = curl_slist_append(cl->transfer->request_headers, line.c_str());
	if (!grown)
		return -1;
	cl->transfer->request_headers = grown;
	return 0;
}

int uclient_request(struct uclient *cl)
{
	return start_request(cl) ? 0 : -1;
}

int uclient_read(struct uclient *cl, char *buf, int len)
{
	struct uclient_transfer *t = cl->transfer;
	if (len <= 0)
		return 0;
	const size_t got = t->body.take(buf, static_cast<size_t>(len));
	// As in the real client, only body bytes taken count as activity, not
	// header bytes; so a byte now and then keeps a request alive for ever.
	if (got > 0 && !t->end_reported)
		arm_inactivity(cl);
	// Unpausing may hand over the refused delivery at once, which can pause
	// the transfer again; the record of the refusal goes first.
	if (t->running && t->refused_len && t->body.fits(t->refused_len)) {
		t->refused_len = 0;
		curl_easy_pause(t->easy, CURLPAUSE_CONT);
	}
	return static_cast<int>(got);
}
