// The signals that end the loop, and the pipe through which their handler
// wakes a poll that is already asleep.
#pragma once

// Creates the wake pipe, catches SIGINT and SIGTERM where they still have
// their default action and ignores SIGPIPE. False when the pipe cannot be made.
bool uloop_signals_install();
// Puts back what uloop_signals_install changed and closes the pipe.
void uloop_signals_restore();

// The pipe's read end for poll, or -1 before uloop_signals_install.
int uloop_signals_wake_fd();
// Empties the pipe after poll has seen it readable.
void uloop_signals_drain();
// Forgets a signal caught before this run and anything left in the pipe.
void uloop_signals_forget();
// The number of the signal caught since the last forget, else 0.
int uloop_signals_caught();
