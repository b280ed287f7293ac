#include "http/fetch.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "http/fetch_context_access.h"
#include "http/response_header.h"
#include "http/tls_context.h"
#include "util/scope_guard.h"
#include "util/termination_signals.h"

namespace {

const char USER_AGENT[] = "Orlith vantrel (using libuclient)";

// Releases the client on every way out of http_fetch once it exists.
struct client_guard {
	struct uclient *cl;
	~client_guard()
	{
		uclient_disconnect(cl);
		uclient_free(cl);
	}
};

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

// The deadline of the download in progress; there is one at a time.
struct uloop_timeout *running_deadline;

// The client looks up the name and connects outside the loop, where the
// deadline cannot fire, for up to its own time-out: it gets no more than
// what is left. False when nothing is left.
bool give_time_left(struct uclient *cl)
{
	const int64_t left = uloop_timeout_remaining64(running_deadline);
	return left > 0 && uclient_set_timeout(cl, static_cast<int>(left)) == 0;
}

void on_header_done(struct uclient *cl)
{
	fetch_context *ctx = context_of(cl);

	if (ctx->redirects < FETCH_MAX_REDIRECTS) {
		// Loading the CA files and connecting block, and the connect
		// carries on after a signal.
		const termination_signals_end_the_process at_once;
		const int tls_refused = tls_for_redirect(cl);
		if (tls_refused) {
			end_download(ctx, tls_refused);
			return;
		}
		if (!give_time_left(cl)) {
			end_download(ctx, FETCH_ERR_TIMEOUT);
			return;
		}
		const int followed = uclient_http_redirect(cl);
		if (followed < 0) {
			end_download(ctx, FETCH_ERR_REDIRECT_FAILED);
			return;
		}
		if (followed > 0) {
			ctx->redirects++;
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
	if (!read_content_length(cl, &length))
		return;
	if (ctx->expected_length >= 0 && ctx->expected_length != length) {
		end_download(ctx, FETCH_ERR_SIZE_MISMATCH);
		return;
	}
	ctx->expected_length = length;
}

void on_data_eof(struct uclient *cl)
{
	end_download(context_of(cl), cl->data_eof ? 0 : FETCH_ERR_CONNECTION_RESET);
}

void on_fetch_error(struct uclient *cl, int code)
{
	fetch_context *ctx = context_of(cl);
	// A body that has met its announced length is whole, however the
	// connection ends after it: libustream-ssl on OpenSSL reports a server
	// that closes without a TLS close as an error, after the last byte.
	const bool whole = cl->status_code == 200 && ctx->expected_length >= 0 &&
			   ctx->downloaded == ctx->expected_length;
	end_download(ctx, whole ? 0 : code);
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

// Returns 0, or the download's error code.
int send_request(struct uclient *cl, const char *firmware_version)
{
	if (!give_time_left(cl))
		return FETCH_ERR_TIMEOUT;
	if (uclient_connect(cl) || uclient_http_set_request_type(cl, "GET") ||
	    uclient_http_reset_headers(cl) || uclient_http_set_header(cl, "User-Agent", USER_AGENT))
		return FETCH_ERR_CONNECT;
	if (firmware_version && uclient_http_set_header(cl, "X-Firmware-Version", firmware_version))
		return FETCH_ERR_CONNECT;
	return uclient_request(cl) == 0 ? 0 : FETCH_ERR_CONNECT;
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
	fetch_context ctx = {custom, 0, 0, 0, expected_length};
	uclient_cb cb{};
	cb.data_read = data_callback;
	cb.data_eof = on_data_eof;
	cb.header_done = on_header_done;
	cb.error = on_fetch_error;

	struct uclient *cl = uclient_new(url, nullptr, &cb);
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

	const int tls_refused = tls_for_request(cl, url);
	if (tls_refused)
		return tls_refused;

	const int not_sent = send_request(cl, firmware_version);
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
