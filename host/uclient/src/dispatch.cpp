#include "transfer.h"

namespace {

void publish_headers(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	blob_buf_init(&t->meta, 0);
	for (const response_header &h : t->headers)
		blobmsg_add_string(&t->meta, h.name.c_str(), h.value.c_str());
	cl->meta = t->meta.head;
	cl->status_code = static_cast<int>(t->status);
}

bool has_undelivered(const struct uclient_transfer *t)
{
	return (t->headers_complete && !t->headers_reported) || t->body.unread() > 0 ||
	       (t->finished && !t->end_reported);
}

// The callbacks in order: header_done, data_read while bytes are buffered
// and the reader takes some, then data_eof or error. GO_ON is asked after
// every callback.
template <typename GoOn>
void deliver(struct uclient *cl, GoOn go_on)
{
	struct uclient_transfer *t = cl->transfer;
	const struct uclient_cb *cb = cl->cb;

	// After a failure the error is the only callback.
	const int failure = t->finished ? failure_code(t) : -1;
	if (failure >= 0) {
		if (!t->end_reported) {
			t->end_reported = true;
			if (failure == UCLIENT_ERROR_SSL_CN_MISMATCH)
				send_request_despite_name(cl);
			cl->error_code = failure;
			if (cb->error)
				cb->error(cl, failure);
		}
		return;
	}

	if (t->headers_complete && !t->headers_reported) {
		t->headers_reported = true;
		publish_headers(cl);
		if (cb->header_done)
			cb->header_done(cl);
		if (!go_on())
			return;
	}

	while (t->headers_reported && t->body.unread() > 0 && cb->data_read) {
		const size_t taken_before = t->body.taken;
		cb->data_read(cl);
		if (!go_on())
			return;
		// A reader that took nothing is asked again when more comes.
		if (t->body.taken == taken_before)
			break;
	}

	if (t->finished && !t->end_reported && !end_goes_unnoticed(t)) {
		t->end_reported = true;
		cl->eof = true;
		cl->data_eof = body_is_complete(t);
		if (cb->data_eof)
			cb->data_eof(cl);
	}
}

} // namespace

void dispatch(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	bool alive = true;
	const unsigned int generation = t->generation;
	if (!uloop_cancelled) {
		t->dispatch_alive = &alive;
		deliver(cl, [&] { return alive && t->generation == generation && !uloop_cancelled; });
		if (!alive)
			return;
		t->dispatch_alive = nullptr;
	}
	if (uloop_cancelled && t->generation == generation && has_undelivered(t))
		uloop_timeout_set(&t->resume.timeout, 0);
}
