// The private state behind a struct uclient: one curl easy handle in its own
// multi handle, whose sockets and timer are watched by uloop.
//
// curl's callbacks only record what happened (header lines, body bytes, the
// end); the client's own callbacks are dispatched afterwards from uloop, once
// curl_multi_socket_action has returned, because they may start a new
// request, end the transfer or free the client.
#pragma once

#include <string>
#include <vector>

#include <curl/curl.h>

#include <libubox/blobmsg.h>
#include <libubox/uclient.h>
#include <libubox/uloop.h>

#include "body_buffer.h"

// One socket curl asked to have watched. The uloop_fd comes first, so the
// uloop callback can find the rest.
struct socket_watch {
	struct uloop_fd fd;
	struct uclient *cl;
};

// A uloop_timeout that knows its client, in the same way.
struct client_timer {
	struct uloop_timeout timeout;
	struct uclient *cl;
};

struct response_header {
	std::string name; // lower case
	std::string value;
};

struct uclient_transfer {
	CURLM *multi = nullptr;
	CURL *easy = nullptr;
	// The URL of the current request; a Location is resolved against it.
	CURLU *url = nullptr;
	// Headers for the next request, and the copy the running one uses, so
	// changing the former never touches what curl is reading.
	struct curl_slist *request_headers = nullptr;
	struct curl_slist *sent_headers = nullptr;
	// The TLS context attached by uclient_http_set_ssl_ctx; not owned.
	struct ustream_ssl_ctx *ssl_ctx = nullptr;
	bool require_validation = false;

	std::vector<socket_watch *> watches;
	client_timer curl_timer = {};
	// Delivers what a run ended by uloop_cancelled left undelivered, when
	// the loop runs again.
	client_timer resume = {};
	// The client's time-out, which measures silence: armed when a request
	// starts and again whenever the reader takes body bytes.
	client_timer inactivity = {};

	bool running = false;
	// Changes whenever the request is replaced or ended: a dispatch whose
	// callback did that stops.
	unsigned int generation = 0;
	// Points at the running dispatch's flag, which uclient_free clears.
	bool *dispatch_alive = nullptr;

	// The response so far, as curl's callbacks recorded it.
	std::vector<response_header> headers;
	size_t header_bytes = 0;
	bool headers_complete = false;
	long status = 0;
	body_buffer body;
	// Size of the delivery refused while the buffer was full; nonzero while
	// the transfer is paused.
	size_t refused_len = 0;
	bool finished = false;
	CURLcode result = CURLE_OK;
	// The status line as the real client would read it (status_line.cpp).
	bool awaiting_status_line = false;
	bool status_peeked = false;
	long peeked_status = 0;

	// What has been dispatched of it.
	bool headers_reported = false;
	bool end_reported = false;

	// Storage of the client's meta.
	struct blob_buf meta = {};
};

// curl_multi callbacks and the step that drives the multi handle.
bool attach_to_loop(struct uclient *cl);
void detach_from_loop(struct uclient_transfer *t);

// curl_easy callbacks that record the response.
size_t record_header_line(char *line, size_t size, size_t count, void *client);
size_t record_body(char *data, size_t size, size_t count, void *client);
const response_header *find_header(const struct uclient_transfer *t, const char *name);
// Whether a transfer that ended with RESULT did so because its header block
// outgrew what a client keeps.
bool header_block_overflowed(const struct uclient_transfer *t, CURLcode result);

// A URL the client takes (http:// or https://, the scheme in lower case, as
// the real client reads them), or null.
CURLU *parse_http_url(const char *text);
// A part of URL as curl gives it with FLAGS, or "" when it has none.
std::string url_part(CURLU *url, CURLUPart part, unsigned int flags = 0);
// Whether a TCP connection to URL's host and port is made within MSECS. The
// real client connects to a redirect's target synchronously, inside
// uclient_http_redirect, and fails the redirect when it cannot.
bool connects_within(CURLU *url, int msecs);

// Sends the current request over a connection that checks the chain but
// not the host name, as the real client has sent it before it reports a
// certificate for another host (mismatch_request.cpp).
void send_request_despite_name(struct uclient *cl);

// Requests: starting one (ending any before it) and ending it. Closing the
// connection stops the request where it is, keeping the response headers
// that a redirect reads, and nothing more is dispatched for it.
bool start_request(struct uclient *cl);
void end_request(struct uclient_transfer *t);
void close_connection(struct uclient_transfer *t);
// (Re)starts the client's time-out; when it runs out, the request ends
// with UCLIENT_ERROR_TIMEDOUT.
void arm_inactivity(struct uclient *cl);

// The client callbacks for what curl has recorded, in order.
void dispatch(struct uclient *cl);

// The status line of a plain response, peeked at before curl reads it:
// while it is awaited, before each step of curl. When curl has ended the
// transfer with RESULT because it refused that status, the response is
// taken as complete with the status the real client would have read.
void peek_status_line(struct uclient_transfer *t);
void take_refused_status(struct uclient_transfer *t, CURLcode result);

// How the finished transfer ended: a uclient error code, or -1 when it ends
// with data_eof; and whether its body is known to be complete.
int failure_code(const struct uclient_transfer *t);
bool body_is_complete(const struct uclient_transfer *t);
// Whether the real client would not notice the end at all: a chunked body
// whose connection closes before the last chunk leaves it waiting for its
// time-out.
bool end_goes_unnoticed(const struct uclient_transfer *t);
