/* Preloaded (LD_PRELOAD) into a process to run its monotonic clock
 * VANTREL_TEST_CLOCK_SPEED times as fast, so that time-outs of minutes pass
 * in seconds. libubox measures its timers, and the deadline of a
 * synchronous connect, on CLOCK_MONOTONIC and waits for them in epoll_wait
 * and poll: the clock is sped up from the first reading on, and every wait
 * is shortened by the same factor, so a timer fires when the sped-up clock
 * says it is due. The wall clock and everything else are untouched.
 * Without the variable the clock runs as usual.
 *
 * Built with the flags of the libraries and the product, so that the
 * clock_gettime replaced is the one they call (see next_definition.h). */
#define _GNU_SOURCE
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <time.h>

#include "next_definition.h"

/* The clock runs at SPEED from the reading at (real_base, fast_base) on. A
 * change of the speed, which a test may make between its cases, starts a
 * new stretch where the last one ended, so the clock never goes back. */
static double speed = 1.0;
static int64_t real_base = -1;
static int64_t fast_base;

/* Read at each use, as a test may change it between runs. */
static double current_speed(void)
{
	const char *text = getenv("VANTREL_TEST_CLOCK_SPEED");
	double value = text ? atof(text) : 0;
	return value > 0 ? value : 1.0;
}

static int shorter(int timeout_ms)
{
	if (timeout_ms <= 0)
		return timeout_ms;
	int scaled = (int)(timeout_ms / current_speed());
	return scaled > 0 ? scaled : 1;
}

int clock_gettime(clockid_t clock, struct timespec *ts)
{
	static int (*real)(clockid_t, struct timespec *);
	if (!real)
		real = (int (*)(clockid_t, struct timespec *))next_definition((void *)clock_gettime);
	int result = real(clock, ts);
	if (result != 0 || clock != CLOCK_MONOTONIC)
		return result;
	int64_t now = (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec;
	if (real_base < 0) {
		real_base = now;
		fast_base = now;
	}
	int64_t fast = fast_base + (int64_t)((double)(now - real_base) * speed);
	double wanted = current_speed();
	if (wanted != speed) {
		real_base = now;
		fast_base = fast;
		speed = wanted;
	}
	ts->tv_sec = fast / 1000000000;
	ts->tv_nsec = fast % 1000000000;
	return 0;
}

int epoll_wait(int fd, struct epoll_event *events, int max, int timeout_ms)
{
	static int (*real)(int, struct epoll_event *, int, int);
	if (!real)
		real = (int (*)(int, struct epoll_event *, int, int))next_definition((void *)epoll_wait);
	return real(fd, events, max, shorter(timeout_ms));
}

int poll(struct pollfd *fds, nfds_t count, int timeout_ms)
{
	static int (*real)(struct pollfd *, nfds_t, int);
	if (!real)
		real = (int (*)(struct pollfd *, nfds_t, int))next_definition((void *)poll);
	return real(fds, count, shorter(timeout_ms));
}
