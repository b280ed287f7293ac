#include "util/termination_signals.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "util/libraries.h"

namespace {

struct taken_signal {
	int number;
	// libubox's handler: it records the signal for uloop_run_timeout,
	// ends the loop and wakes it from its wait
	void (*loop_handler)(int);
};

taken_signal taken[] = {{SIGINT, nullptr}, {SIGTERM, nullptr}};

volatile sig_atomic_t loop_may_end = 0;
// the first signal that came while the loop could end
volatile sig_atomic_t seen = 0;

void (*loop_handler_of(int number))(int)
{
	for (const taken_signal &t : taken)
		if (t.number == number)
			return t.loop_handler;
	return nullptr;
}

void on_termination_signal(int number)
{
	const int saved_errno = errno;
	// Outside the loop nothing would look at the signal before the next
	// download, and the client's connect carries on after it. Nothing of
	// the run needs undoing first: what the process holds goes with it, and
	// a caller told that the run ended by a signal takes none of its output.
	if (!loop_may_end)
		end_by_termination_signal(number);
	if (!seen)
		seen = number;
	loop_handler_of(number)(number);
	errno = saved_errno;
}

sigset_t termination_signal_set()
{
	sigset_t set;
	sigemptyset(&set);
	for (const taken_signal &t : taken)
		sigaddset(&set, t.number);
	return set;
}

} // namespace

void init_loop_taking_over_termination_signals()
{
	// Between uloop_init and the taking over, only libubox's handler would
	// see a signal, and the first uloop_run_timeout forgets it.
	const sigset_t both = termination_signal_set();
	sigset_t previous_mask;
	sigprocmask(SIG_BLOCK, &both, &previous_mask);

	uloop_init();

	struct sigaction mine = {};
	mine.sa_handler = on_termination_signal;
	mine.sa_mask = both;
	// No SA_RESTART, as libubox's own: the wait of the loop returns after
	// a signal, so that the loop can end.
	mine.sa_flags = 0;
	for (taken_signal &t : taken) {
		struct sigaction current;
		if (sigaction(t.number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) ||
		    current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)
			continue;
		t.loop_handler = current.sa_handler;
		sigaction(t.number, &mine, nullptr);
	}

	sigprocmask(SIG_SETMASK, &previous_mask, nullptr);
}

void let_termination_signals_end_the_loop()
{
	loop_may_end = 1;
}

int stop_termination_signals_ending_the_loop()
{
	loop_may_end = 0;
	return seen;
}

termination_signals_end_the_process::termination_signals_end_the_process()
	: loop_could_end_(loop_may_end != 0)
{
	loop_may_end = 0;
	// A signal already seen has ended the loop, but the blocking call
	// would run first.
	if (seen)
		end_by_termination_signal(seen);
}

termination_signals_end_the_process::~termination_signals_end_the_process()
{
	loop_may_end = loop_could_end_;
}

void end_by_termination_signal(int number)
{
	// Also called from the handler, so only async-signal-safe calls.
	struct sigaction default_action = {};
	default_action.sa_handler = SIG_DFL;
	sigemptyset(&default_action.sa_mask);
	sigaction(number, &default_action, nullptr);
	sigset_t just_this;
	sigemptyset(&just_this);
	sigaddset(&just_this, number);
	sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
	raise(number);
	_exit(128 + number);
}
