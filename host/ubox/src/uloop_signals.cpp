#include "uloop_signals.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <libubox/uloop.h>

namespace {

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t caught_signal = 0;

struct ending_signal {
	int number;
	bool installed;
	struct sigaction previous;
};

ending_signal ending_signals[] = {{SIGINT, false, {}}, {SIGTERM, false, {}}};
bool sigpipe_ignored = false;
struct sigaction previous_sigpipe;

void on_ending_signal(int number)
{
	const int saved_errno = errno;
	caught_signal = number;
	uloop_cancelled = true;
	// The flag alone is missed by a poll that is already asleep, possibly
	// in another thread than the one the signal interrupted.
	if (write(wake_pipe[1], "", 1) < 0) {
		// a full pipe wakes poll just as well
	}
	errno = saved_errno;
}

bool has_default_action(int number)
{
	struct sigaction current;
	if (sigaction(number, nullptr, &current) != 0)
		return false;
	return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
}

} // namespace

bool uloop_signals_install()
{
	if (wake_pipe[0] >= 0)
		return true;
	if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
		wake_pipe[0] = wake_pipe[1] = -1;
		return false;
	}

	struct sigaction handler = {};
	handler.sa_handler = on_ending_signal;
	sigemptyset(&handler.sa_mask);
	// A handler the program installed itself stays: it decides what the
	// signal means.
	for (ending_signal &s : ending_signals)
		s.installed = has_default_action(s.number) &&
			      sigaction(s.number, &handler, &s.previous) == 0;

	struct sigaction ignore = {};
	ignore.sa_handler = SIG_IGN;
	sigemptyset(&ignore.sa_mask);
	sigpipe_ignored = sigaction(SIGPIPE, &ignore, &previous_sigpipe) == 0;
	return true;
}

void uloop_signals_restore()
{
	if (wake_pipe[0] < 0)
		return;
	for (ending_signal &s : ending_signals) {
		if (s.installed)
			sigaction(s.number, &s.previous, nullptr);
		s.installed = false;
	}
	if (sigpipe_ignored)
		sigaction(SIGPIPE, &previous_sigpipe, nullptr);
	sigpipe_ignored = false;

	// Only now that no handler of ours is left can the pipe go.
	close(wake_pipe[0]);
	close(wake_pipe[1]);
	wake_pipe[0] = wake_pipe[1] = -1;
	caught_signal = 0;
}

int uloop_signals_wake_fd()
{
	return wake_pipe[0];
}

void uloop_signals_drain()
{
	char sink[64];
	while (wake_pipe[0] >= 0 && read(wake_pipe[0], sink, sizeof(sink)) > 0) {
	}
}

void uloop_signals_forget()
{
	caught_signal = 0;
	uloop_signals_drain();
}

int uloop_signals_caught()
{
	return caught_signal;
}
