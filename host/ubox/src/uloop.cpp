#include <libubox/uloop.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <poll.h>

#include "uloop_signals.h"

bool uloop_cancelled = false;

namespace {

std::vector<uloop_fd *> registered_fds;
std::vector<uloop_timeout *> pending_timeouts;

// The poll in progress: its pollfd array and, beside it, the fd each entry
// belongs to (null for the wake pipe). A delete during dispatch clears the
// fd's entry, so an fd that was removed, and perhaps freed, by an earlier
// callback of the same round is never called.
std::vector<pollfd> polled;
std::vector<uloop_fd *> polled_fds;

// The clock in whole milliseconds, rounded down, or up for a deadline, so
// that no timeout fires before its full time has passed.
int64_t now_msecs(bool round_up = false)
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000 + (ts.tv_nsec + (round_up ? 999999 : 0)) / 1000000;
}

// A signal caught after the run began ends it even if it came between
// clearing the flag and clearing the remembered signal.
bool run_is_over()
{
	if (uloop_signals_caught())
		uloop_cancelled = true;
	return uloop_cancelled;
}

// For tests of what happens after minutes: a factor applied to every
// timeout, so that they pass in seconds. Read at each use, as a test may
// change it between runs.
const char TIMEOUT_SCALE[] = "VANTREL_HOST_ULOOP_TIMEOUT_SCALE";

// The factor TIMEOUT_SCALE asks for, 1 when it is unset or unusable.
double timeout_scale()
{
	const char *text = getenv(TIMEOUT_SCALE);
	if (!text || !*text)
		return 1;
	const int saved_errno = errno;
	char *end = nullptr;
	errno = 0;
	const double factor = strtod(text, &end);
	const bool usable = errno == 0 && *end == '\0' && factor > 0 && std::isfinite(factor);
	errno = saved_errno;
	return usable ? factor : 1;
}

int64_t scaled_msecs(int msecs)
{
	// Rounded up, so that a scaled timeout never fires before its time.
	return static_cast<int64_t>(std::min(std::ceil(msecs * timeout_scale()), static_cast<double>(INT_MAX)));
}

bool is_pending(const uloop_timeout *t)
{
	return std::find(pending_timeouts.begin(), pending_timeouts.end(), t) !=
	       pending_timeouts.end();
}

void fire_expired_timeouts()
{
	const int64_t now = now_msecs();
	std::vector<uloop_timeout *> expired;
	for (uloop_timeout *t : pending_timeouts)
		if (t->deadline_msecs <= now)
			expired.push_back(t);
	std::stable_sort(expired.begin(), expired.end(),
			 [](const uloop_timeout *a, const uloop_timeout *b) {
				 return a->deadline_msecs < b->deadline_msecs;
			 });

	for (uloop_timeout *t : expired) {
		if (run_is_over())
			return;
		// An earlier callback may have cancelled or re-armed it; one that
		// re-arms itself with 0 fires again only after the next poll.
		if (!is_pending(t) || t->deadline_msecs > now)
			continue;
		uloop_timeout_cancel(t);
		if (t->cb)
			t->cb(t);
	}
}

int poll_wait_msecs(int64_t run_end)
{
	int64_t next = run_end;
	for (const uloop_timeout *t : pending_timeouts)
		if (next < 0 || t->deadline_msecs < next)
			next = t->deadline_msecs;
	if (next < 0)
		return -1;
	return static_cast<int>(std::clamp<int64_t>(next - now_msecs(), 0, INT_MAX));
}

unsigned int ready_events(const pollfd &p, uloop_fd *u)
{
	unsigned int events = 0;
	if (p.revents & POLLIN)
		events |= ULOOP_READ;
	if (p.revents & POLLOUT)
		events |= ULOOP_WRITE;
	if (p.revents & POLLHUP)
		u->eof = true;
	if (p.revents & (POLLERR | POLLNVAL))
		u->error = true;
	// A hang-up or an error is learnt by reading or writing, whichever
	// the owner waits for.
	if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
		events |= u->flags;
	return events & u->flags;
}

// One poll and the dispatch of what it found. False when poll itself
// fails, which no retry would mend.
bool poll_once(int wait_msecs)
{
	polled.clear();
	polled_fds.clear();
	const int wake_fd = uloop_signals_wake_fd();
	if (wake_fd >= 0) {
		polled.push_back({wake_fd, POLLIN, 0});
		polled_fds.push_back(nullptr);
	}
	for (uloop_fd *u : registered_fds) {
		short events = 0;
		if (u->flags & ULOOP_READ)
			events |= POLLIN;
		if (u->flags & ULOOP_WRITE)
			events |= POLLOUT;
		polled.push_back({u->fd, events, 0});
		polled_fds.push_back(u);
	}

	// Checked as late as possible; a signal after this point still wakes
	// poll through the pipe.
	if (run_is_over())
		return true;
	if (poll(polled.data(), polled.size(), wait_msecs) < 0)
		return errno == EINTR;

	for (size_t i = 0; i < polled.size(); i++) {
		if (run_is_over())
			break;
		uloop_fd *u = polled_fds[i];
		if (!polled[i].revents)
			continue;
		if (!u) {
			uloop_signals_drain();
			continue;
		}
		const unsigned int events = ready_events(polled[i], u);
		if (events && u->cb)
			u->cb(u, events);
	}
	polled.clear();
	polled_fds.clear();
	return true;
}

} // namespace

int uloop_init(void)
{
	return uloop_signals_install() ? 0 : -1;
}

int uloop_run_timeout(int timeout)
{
	uloop_signals_forget();
	uloop_cancelled = false;
	const int64_t run_end = timeout >= 0 ? now_msecs(true) + timeout : -1;

	while (!run_is_over()) {
		fire_expired_timeouts();
		if (run_is_over())
			break;
		const int wait = poll_wait_msecs(run_end);
		if (run_end >= 0 && now_msecs() >= run_end)
			break;
		if (!poll_once(wait))
			break;
	}
	return uloop_signals_caught();
}

void uloop_done(void)
{
	uloop_signals_restore();
	for (uloop_fd *u : registered_fds) {
		u->registered = false;
		u->flags = 0;
	}
	registered_fds.clear();
	for (uloop_timeout *t : pending_timeouts)
		t->pending = false;
	pending_timeouts.clear();
}

int uloop_fd_add(struct uloop_fd *sock, unsigned int flags)
{
	flags &= ULOOP_READ | ULOOP_WRITE;
	if (!flags)
		return uloop_fd_delete(sock);
	if (std::find(registered_fds.begin(), registered_fds.end(), sock) == registered_fds.end()) {
		registered_fds.push_back(sock);
		sock->registered = true;
		sock->eof = false;
		sock->error = false;
	}
	sock->flags = static_cast<uint8_t>(flags);
	return 0;
}

int uloop_fd_delete(struct uloop_fd *sock)
{
	std::replace(polled_fds.begin(), polled_fds.end(), sock, static_cast<uloop_fd *>(nullptr));
	const auto it = std::find(registered_fds.begin(), registered_fds.end(), sock);
	if (it == registered_fds.end())
		return -1;
	registered_fds.erase(it);
	sock->registered = false;
	sock->flags = 0;
	return 0;
}

int uloop_timeout_set(struct uloop_timeout *timeout, int msecs)
{
	uloop_timeout_cancel(timeout);
	timeout->deadline_msecs = now_msecs(true) + scaled_msecs(std::max(msecs, 0));
	timeout->pending = true;
	pending_timeouts.push_back(timeout);
	return 0;
}

int64_t uloop_timeout_remaining64(struct uloop_timeout *timeout)
{
	if (!timeout->pending)
		return -1;
	// In the caller's milliseconds, as it set them: a scaled timeout
	// counts down as fast as it fires. The clock is rounded up as it was
	// for the deadline, which a timeout read at once would otherwise
	// exceed by a millisecond.
	const int64_t left = timeout->deadline_msecs - now_msecs(true);
	return static_cast<int64_t>(static_cast<double>(left) / timeout_scale());
}

int uloop_timeout_cancel(struct uloop_timeout *timeout)
{
	const auto it = std::find(pending_timeouts.begin(), pending_timeouts.end(), timeout);
	if (it == pending_timeouts.end())
		return -1;
	pending_timeouts.erase(it);
	timeout->pending = false;
	return 0;
}
