// SIGINT and SIGTERM, the caller's requests to end the run. Once taken
// over, either one ends the process by itself at once, wherever it comes,
// except while a download waits in the event loop: there it ends the loop
// as libubox ends it, and the download reports the signal to its caller,
// which then ends the process by it.
#pragma once

// uloop_init, which catches the two where they still have their default
// action, and then the taking over from it; one that is ignored stays
// ignored. Nothing may come between the two, so a signal waits for both.
void init_loop_taking_over_termination_signals();

// Called from within the event loop (uloop_run_timeout forgets a signal
// that came before it started): from now on a signal ends the loop instead
// of the process.
void let_termination_signals_end_the_loop();

// After the event loop has returned: a signal ends the process again.
// Returns the signal that ended, or came too late to end, the loop; else 0.
int stop_termination_signals_ending_the_loop();

// While it lives, a signal ends the process at once also inside the event
// loop: for library calls that block and carry on after a signal, such as
// the client's name lookup and connect.
class termination_signals_end_the_process {
public:
	termination_signals_end_the_process();
	~termination_signals_end_the_process();
	termination_signals_end_the_process(const termination_signals_end_the_process &) = delete;
	termination_signals_end_the_process &operator=(const termination_signals_end_the_process &) = delete;

private:
	bool loop_could_end_;
};

// Ends the process by signal NUMBER, with its default action.
[[noreturn]] void end_by_termination_signal(int number);
