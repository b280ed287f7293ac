// curl's multi interface on uloop: each socket curl wants watched becomes a
// uloop_fd, curl's timer a uloop_timeout.
#include <algorithm>
#include <climits>
#include <new>

#include "transfer.h"

namespace {

void collect_finished(struct uclient_transfer *t)
{
	int left = 0;
	while (CURLMsg *msg = curl_multi_info_read(t->multi, &left)) {
		if (msg->msg != CURLMSG_DONE)
			continue;
		// The real client stops reading once its buffer is full of headers
		// and hears nothing more until its time-out.
		if (header_block_overflowed(t, msg->data.result))
			continue;
		take_refused_status(t, msg->data.result);
		t->finished = true;
		t->result = msg->data.result;
	}
}

// Lets curl act on a socket or its timer, then dispatches. Nothing may touch
// the client after dispatch: a callback may have freed it.
void drive(struct uclient *cl, curl_socket_t socket, int action)
{
	int running = 0;
	peek_status_line(cl->transfer);
	curl_multi_socket_action(cl->transfer->multi, socket, action, &running);
	collect_finished(cl->transfer);
	dispatch(cl);
}

void on_socket_ready(struct uloop_fd *u, unsigned int events)
{
	const socket_watch *w = reinterpret_cast<socket_watch *>(u);
	int action = 0;
	if (events & ULOOP_READ)
		action |= CURL_CSELECT_IN;
	if (events & ULOOP_WRITE)
		action |= CURL_CSELECT_OUT;
	if (u->error)
		action |= CURL_CSELECT_ERR;
	// The watch may be gone once curl has acted.
	drive(w->cl, u->fd, action);
}

void on_timer(struct uloop_timeout *timeout)
{
	drive(reinterpret_cast<client_timer *>(timeout)->cl, CURL_SOCKET_TIMEOUT, 0);
}

void on_resume(struct uloop_timeout *timeout)
{
	dispatch(reinterpret_cast<client_timer *>(timeout)->cl);
}

void on_inactivity(struct uloop_timeout *timeout)
{
	struct uclient *cl = reinterpret_cast<client_timer *>(timeout)->cl;
	struct uclient_transfer *t = cl->transfer;
	if (t->end_reported)
		return;
	if (t->running) {
		curl_multi_remove_handle(t->multi, t->easy);
		t->running = false;
	}
	t->finished = true;
	t->result = CURLE_OPERATION_TIMEDOUT;
	dispatch(cl);
}

void forget_watch(struct uclient_transfer *t, socket_watch *w)
{
	uloop_fd_delete(&w->fd);
	t->watches.erase(std::find(t->watches.begin(), t->watches.end(), w));
	delete w;
}

int on_socket_change(CURL *, curl_socket_t socket, int what, void *client, void *watch)
{
	struct uclient *cl = static_cast<struct uclient *>(client);
	struct uclient_transfer *t = cl->transfer;
	socket_watch *w = static_cast<socket_watch *>(watch);

	if (what == CURL_POLL_REMOVE) {
		if (w) {
			forget_watch(t, w);
			curl_multi_assign(t->multi, socket, nullptr);
		}
		return 0;
	}
	if (!w) {
		w = new (std::nothrow) socket_watch{};
		if (!w)
			return -1;
		w->fd.cb = on_socket_ready;
		w->fd.fd = socket;
		w->cl = cl;
		t->watches.push_back(w);
		curl_multi_assign(t->multi, socket, w);
	}
	unsigned int flags = 0;
	if (what & CURL_POLL_IN)
		flags |= ULOOP_READ;
	if (what & CURL_POLL_OUT)
		flags |= ULOOP_WRITE;
	// No flags (CURL_POLL_NONE) takes the fd out of poll until curl asks again.
	uloop_fd_add(&w->fd, flags);
	return 0;
}

int on_timer_change(CURLM *, long timeout_ms, void *client)
{
	struct uclient_transfer *t = static_cast<struct uclient *>(client)->transfer;
	if (timeout_ms < 0)
		uloop_timeout_cancel(&t->curl_timer.timeout);
	else
		uloop_timeout_set(&t->curl_timer.timeout,
				  static_cast<int>(std::min<long>(timeout_ms, INT_MAX)));
	return 0;
}

} // namespace

bool attach_to_loop(struct uclient *cl)
{
	struct uclient_transfer *t = cl->transfer;
	t->curl_timer.timeout.cb = on_timer;
	t->curl_timer.cl = cl;
	t->resume.timeout.cb = on_resume;
	t->resume.cl = cl;
	t->inactivity.timeout.cb = on_inactivity;
	t->inactivity.cl = cl;
	return curl_multi_setopt(t->multi, CURLMOPT_SOCKETFUNCTION, on_socket_change) == CURLM_OK &&
	       curl_multi_setopt(t->multi, CURLMOPT_SOCKETDATA, cl) == CURLM_OK &&
	       curl_multi_setopt(t->multi, CURLMOPT_TIMERFUNCTION, on_timer_change) == CURLM_OK &&
	       curl_multi_setopt(t->multi, CURLMOPT_TIMERDATA, cl) == CURLM_OK;
}

void detach_from_loop(struct uclient_transfer *t)
{
	// curl normally asks for each socket's removal itself; whatever it left
	// must not stay in uloop pointing at freed memory.
	while (!t->watches.empty())
		forget_watch(t, t->watches.back());
	uloop_timeout_cancel(&t->curl_timer.timeout);
	uloop_timeout_cancel(&t->resume.timeout);
	uloop_timeout_cancel(&t->inactivity.timeout);
}
