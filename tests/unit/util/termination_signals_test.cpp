#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "util/libraries.h"
#include "util/termination_signals.h"

// Each case runs in a child of its own: the handlers and the loop are the
// process's, and a signal that is not caught ends it.
namespace {

const int TERMINATION_SIGNALS[] = {SIGINT, SIGTERM};

int signal_to_raise;

void open_loop_to_signals(uloop_timeout *)
{
	let_termination_signals_end_the_loop();
}

void raise_signal(uloop_timeout *)
{
	raise(signal_to_raise);
}

void raise_within_guard(uloop_timeout *)
{
	const termination_signals_end_the_process at_once;
	raise(signal_to_raise);
}

void raise_before_guard(uloop_timeout *)
{
	raise(signal_to_raise);
	const termination_signals_end_the_process at_once;
}

// A download's loop: open to signals from within, ended after a second by
// the timer when nothing else ends it. Exits with 0 when the loop and the
// closing both reported SIGNAL_TO_RAISE.
[[noreturn]] void run_download_loop(uloop_timeout_handler during)
{
	init_loop_taking_over_termination_signals();
	uloop_timeout open = {};
	open.cb = open_loop_to_signals;
	uloop_timeout_set(&open, 0);
	uloop_timeout event = {};
	event.cb = during;
	uloop_timeout_set(&event, 20);
	uloop_timeout give_up = {};
	give_up.cb = [](uloop_timeout *) { uloop_cancelled = true; };
	uloop_timeout_set(&give_up, 1000);

	const int loop_signal = uloop_run_timeout(-1);
	const int closing_signal = stop_termination_signals_ending_the_loop();
	exit(loop_signal == signal_to_raise && closing_signal == signal_to_raise ? 0 : 1);
}

TEST(TerminationSignals, OutsideTheLoopASignalEndsTheProcessAtOnce)
{
	for (const int number : TERMINATION_SIGNALS) {
		SCOPED_TRACE(number);
		EXPECT_EXIT(
			{
				init_loop_taking_over_termination_signals();
				raise(number);
				exit(0);
			},
			testing::KilledBySignal(number), "");
	}
}

TEST(TerminationSignals, InsideTheLoopASignalEndsTheLoopAndIsReported)
{
	for (const int number : TERMINATION_SIGNALS) {
		SCOPED_TRACE(number);
		signal_to_raise = number;
		EXPECT_EXIT(run_download_loop(raise_signal), testing::ExitedWithCode(0), "");
	}
}

TEST(TerminationSignals, InsideTheLoopAGuardLetsASignalEndTheProcessAtOnce)
{
	signal_to_raise = SIGTERM;
	for (const uloop_timeout_handler during : {raise_within_guard, raise_before_guard})
		EXPECT_EXIT(run_download_loop(during), testing::KilledBySignal(SIGTERM), "");
}

TEST(TerminationSignals, AnIgnoredSignalStaysIgnored)
{
	EXPECT_EXIT(
		{
			signal(SIGTERM, SIG_IGN);
			init_loop_taking_over_termination_signals();
			raise(SIGTERM);
			exit(0);
		},
		testing::ExitedWithCode(0), "");
}

} // namespace
