#include "http/fetch.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "http/fetch_context_access.h"
#include "http/redirect_target.h"
#include "http/response_header.h"
#include "http/tls_context.h"
#include "http/url_credentials.h"
#include "util/scope_guard.h"
#include "util/termination_signals.h"
#include "util/url_parts.h"

namespace {

const char USER_AGENT[] = "Orlith vantrel (using libuclient)";

// libuclient starts the TLS handshake before it gives the TLS library the
// host name to check. When the server's answer is in before that start
// returns (a busy or slow CPU beside a quick server), the handshake ends
// at once, the name checks against none, and the client is left failed
// before the request is set up. A fresh connection rarely meets it twice
// where the server is not on the same CPU.
const int CONNECT_ATTEMPTS = 8;

// Releases the client on every way out of http_fetch once it exists.
struct client_guard {
	struct uclient *cl;
	~client_guard()
	{
		uclient_disconnect(cl);
		uclient_free(cl);
	}
};

// What every request of the download carries; there is one download at a
// time.
struct running_request {
	// the mirror's URL without its user information, and that, to send
	// only to the mirror's own scheme, host and port
	url_credentials mirror;
	// the URL of the request in progress, which a relative Location
	// continues; the mirror's, or from checked_alloc after a redirect
	const char *current_url;
	const char *firmware_version;
};

running_request *running;

// The deadline of the download in progress.
struct uloop_timeout *running_deadline;

// Reads a usable content-length of the current response into VALUE. A
// header that is not a plain decimal number fitting the counters counts as
// absent, so the body is judged as if no length had been announced.
bool read_content_length(struct uclient *cl, int32_t *value)
{
	const char *text = response_header(cl, "content-length");
	if (!text)
		return false;

	char *end = nullptr;
	errno = 0;
	const unsigned long long length = strtoull(text, &end, 10);
	if (errno != 0 || *end != '\0' || length > INT32_MAX)
		return false;
	*value = static_cast<int32_t>(length);
	return true;
}

// Whether the client reads the body as chunks: it looks for "chunked"
// anywhere in the transfer-encoding.
bool is_chunked(struct uclient *cl)
{
	const char *encoding = response_header(cl, "transfer-encoding");
	return encoding && strstr(encoding, "chunked");
}

// The client looks up the name and connects outside the loop, where the
// deadline cannot fire, for up to its own time-out: it gets no more than
// what is left. False when nothing is left.
bool give_time_left(struct uclient *cl)
{
	const int64_t left = uloop_timeout_remaining64(running_deadline);
	return left > 0 && uclient_set_timeout(cl, static_cast<int>(left)) == 0;
}

// Connects to the client's URL and sends the request; credentials go only
// to the mirror's own origin. Returns 0, or the download's error code.
int send_request(struct uclient *cl)
{
	for (int attempt = 1;; attempt++) {
		if (!give_time_left(cl))
			return FETCH_ERR_TIMEOUT;
		if (uclient_connect(cl))
			return FETCH_ERR_CONNECT;
		// refused only by a client that has failed already
		if (uclient_http_set_request_type(cl, "GET") == 0)
			break;
		if (cl->error_code == UCLIENT_ERROR_SSL_INVALID_CERT)
			return FETCH_ERR_CERT_NOT_TRUSTED;
		// a name mismatch here is one checked against no name
		if (cl->error_code != UCLIENT_ERROR_SSL_CN_MISMATCH || attempt == CONNECT_ATTEMPTS)
			return FETCH_ERR_CONNECT;
	}
	if (uclient_http_reset_headers(cl) || uclient_http_set_header(cl, "User-Agent", USER_AGENT))
		return FETCH_ERR_CONNECT;
	if (running->firmware_version &&
	    uclient_http_set_header(cl, "X-Firmware-Version", running->firmware_version))
		return FETCH_ERR_CONNECT;
	const char *authorization = running->mirror.authorization;
	if (authorization && same_origin(running->current_url, running->mirror.url) &&
	    uclient_http_set_header(cl, "Authorization", authorization))
		return FETCH_ERR_CONNECT;
	return uclient_request(cl) == 0 ? 0 : FETCH_ERR_CONNECT;
}

void set_current_url(char *url)
{
	if (running->current_url != running->mirror.url)
		free(const_cast<char *>(running->current_url));
	running->current_url = url;
}

// As uclient_http_redirect, which would send the request's headers, the
// mirror's credentials among them, wherever the Location points: the
// request to the Location is made here. Returns 1 when it is under way, 0
// when the response is no redirect to follow, else the download's error
// code.
int follow_redirect(struct uclient *cl)
{
	if (!uclient_http_status_redirect(cl))
		return 0;
	const char *location = response_header(cl, "location");
	if (!location)
		return 0;
	char *target = redirect_target(running->current_url, location);
	// The Location's own user information is never sent: it would bring
	// back the client's handling of credentials.
	url_credentials followed;
	const bool readable = take_credentials(target, &followed);
	free(target);
	if (!readable)
		return 0;
	free(followed.authorization);

	const int tls_refused = tls_for_redirect(cl);
	if (tls_refused || uclient_set_url(cl, followed.url, nullptr) != 0) {
		free(followed.url);
		return tls_refused ? tls_refused : FETCH_ERR_REDIRECT_FAILED;
	}
	set_current_url(followed.url);
	const int not_sent = send_request(cl);
	if (not_sent)
		return not_sent == FETCH_ERR_CONNECT ? FETCH_ERR_REDIRECT_FAILED : not_sent;
	return 1;
}

void on_header_done(struct uclient *cl)
{
	fetch_context *ctx = context_of(cl);

	if (ctx->redirects < FETCH_MAX_REDIRECTS) {
		// Loading the CA files and connecting block, and the connect
		// carries on after a signal.
		const termination_signals_end_the_process at_once;
		const int followed = follow_redirect(cl);
		if (followed == 1) {
			ctx->redirects++;
			return;
		}
		if (followed != 0) {
			end_download(ctx, followed);
			return;
		}
	}

	// The client takes any number from the status line, negative ones and
	// ones of four digits included. Only a real status may be combined with
	// its flag: a larger one would reach into the signal's flag, and the
	// run would end as if interrupted, the next mirror never tried.
	const int status = cl->status_code;
	if (status < 100 || status > 599) {
		end_download(ctx, FETCH_ERR_INVALID_STATUS);
		return;
	}
	// 303 and above come first, so 307 is the only status above 302 that
	// counts as an unfollowed redirect.
	if (status >= 303) {
		end_download(ctx, status == 307 ? FETCH_ERR_TOO_MANY_REDIRECTS
						: (status | FETCH_ERR_HTTP_STATUS));
		return;
	}
	if (status == 301 || status == 302) {
		end_download(ctx, FETCH_ERR_TOO_MANY_REDIRECTS);
		return;
	}
	if (status != 200) {
		end_download(ctx, status | FETCH_ERR_HTTP_STATUS);
		return;
	}

	int32_t length;
	if (read_content_length(cl, &length)) {
		if (ctx->expected_length >= 0 && ctx->expected_length != length) {
			end_download(ctx, FETCH_ERR_SIZE_MISMATCH);
			return;
		}
		ctx->expected_length = length;
	}
	ctx->receiving_body = true;
}

// The client reports the end of the connection on a timer of its own, which
// may come before the one that has the data callback read the last bytes:
// the caller reads what the client holds before the body is judged. False
// when the download has ended already, by this reading or before it.
bool read_what_the_client_holds(struct uclient *cl)
{
	// Timers that are due together all run, also after one of them has
	// ended the loop; the first outcome stands.
	if (uloop_cancelled)
		return false;
	if (context_of(cl)->receiving_body)
		cl->cb->data_read(cl);
	return !uloop_cancelled;
}

// A body that the client has read to its own end, or that has met its
// announced length, is whole, however the connection ends after it:
// libustream-ssl on OpenSSL reports a server that closes without a TLS
// close as an error, after the last byte. A chunked body ends only with its
// last chunk, whatever length was announced beside it.
bool body_is_whole(struct uclient *cl)
{
	const fetch_context *ctx = context_of(cl);
	if (!ctx->receiving_body)
		return false;
	if (cl->data_eof)
		return true;
	return !is_chunked(cl) && ctx->expected_length >= 0 && ctx->downloaded == ctx->expected_length;
}

void on_data_eof(struct uclient *cl)
{
	if (read_what_the_client_holds(cl))
		end_download(context_of(cl), body_is_whole(cl) ? 0 : FETCH_ERR_CONNECTION_RESET);
}

void on_fetch_error(struct uclient *cl, int code)
{
	if (read_what_the_client_holds(cl))
		end_download(context_of(cl), body_is_whole(cl) ? 0 : code);
}

// The library's own time-out measures only silence, so a mirror that sends a
// byte now and then would hold the download for as long as it liked. This
// bounds the download as a whole, every redirect included.
struct fetch_deadline {
	// first, so that the timer's callback finds the rest
	struct uloop_timeout timer;
	fetch_context *ctx;
};

void on_deadline(struct uloop_timeout *timer)
{
	end_download(reinterpret_cast<fetch_deadline *>(timer)->ctx, FETCH_ERR_TIMEOUT);
}

// uloop_run_timeout forgets a signal that came before it started, so only
// from inside the loop may a signal end it rather than the process.
void on_loop_started(struct uloop_timeout *)
{
	let_termination_signals_end_the_loop();
}

} // namespace

int http_fetch(const char *url, fetch_data_callback data_callback, void *custom,
	       int32_t expected_length, const char *firmware_version)
{
	running_request request{};
	if (!take_credentials(url, &request.mirror))
		return FETCH_ERR_CONNECT;
	request.current_url = request.mirror.url;
	request.firmware_version = firmware_version;
	running = &request;
	const scope_guard release_request([&request] {
		set_current_url(request.mirror.url);
		release_credentials(&request.mirror);
		running = nullptr;
	});

	fetch_context ctx = {custom, 0, 0, 0, expected_length, false};
	uclient_cb cb{};
	cb.data_read = data_callback;
	cb.data_eof = on_data_eof;
	cb.header_done = on_header_done;
	cb.error = on_fetch_error;

	// Without credentials, so that the client never handles them itself.
	struct uclient *cl = uclient_new(request.mirror.url, nullptr, &cb);
	if (!cl)
		return FETCH_ERR_CONNECT;
	const client_guard release{cl};
	cl->priv = &ctx;

	fetch_deadline deadline{};
	deadline.timer.cb = on_deadline;
	deadline.ctx = &ctx;
	uloop_timeout_set(&deadline.timer, FETCH_TIMEOUT_MS);
	running_deadline = &deadline.timer;
	const scope_guard cancel_deadline([&deadline] {
		uloop_timeout_cancel(&deadline.timer);
		running_deadline = nullptr;
	});

	const int tls_refused = tls_for_request(cl, request.mirror.url);
	if (tls_refused)
		return tls_refused;

	const int not_sent = send_request(cl);
	if (not_sent)
		return not_sent;

	struct uloop_timeout loop_started = {};
	loop_started.cb = on_loop_started;
	uloop_timeout_set(&loop_started, 0);
	const int loop_signal = uloop_run_timeout(-1);
	uloop_timeout_cancel(&loop_started);
	// A signal that came as the loop was returning is the loop's too.
	const int late_signal = stop_termination_signals_ending_the_loop();
	const int signal_number = loop_signal ? loop_signal : late_signal;
	if (signal_number)
		return signal_number | FETCH_ERR_INTERRUPTED;

	if (ctx.error_code == 0 && ctx.expected_length >= 0 && ctx.downloaded != ctx.expected_length)
		return FETCH_ERR_SIZE_MISMATCH;
	return ctx.error_code;
}
