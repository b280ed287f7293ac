/* Preloaded (LD_PRELOAD) into a process to move the wall clock it sees, and
 * nothing else: from the start its clock reads VANTREL_TEST_WALL_CLOCK
 * (seconds since the epoch) and runs on from there; the monotonic clocks
 * and the rest of the system are untouched. Debian's libfaketime cannot
 * serve here: on a 32-bit C library a program built for a 64-bit time_t
 * calls the 64-bit spellings of time, clock_gettime and gettimeofday,
 * which it does not replace.
 *
 * Built with the flags of the libraries and the product, so that the calls
 * replaced are the ones they make (see next_definition.h); where those are
 * the 64-bit spellings, the plain ones are replaced too, for the C
 * library's own packages built with a 32-bit time_t (the TLS libraries'
 * certificate checks). */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include "next_definition.h"

static int64_t shift;

static int is_wall_clock(clockid_t clock)
{
	return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

time_t time(time_t *out)
{
	static time_t (*real)(time_t *);
	if (!real)
		real = (time_t (*)(time_t *))next_definition((void *)time);
	time_t now = real(NULL) + (time_t)shift;
	if (out)
		*out = now;
	return now;
}

int clock_gettime(clockid_t clock, struct timespec *ts)
{
	static int (*real)(clockid_t, struct timespec *);
	if (!real)
		real = (int (*)(clockid_t, struct timespec *))next_definition((void *)clock_gettime);
	int result = real(clock, ts);
	if (result == 0 && is_wall_clock(clock))
		ts->tv_sec += (time_t)shift;
	return result;
}

int gettimeofday(struct timeval *restrict tv, void *restrict zone)
{
	static int (*real)(struct timeval *, void *);
	if (!real)
		real = (int (*)(struct timeval *, void *))next_definition((void *)gettimeofday);
	int result = real(tv, zone);
	if (result == 0)
		tv->tv_sec += (time_t)shift;
	return result;
}

#if TIME_CALLS_REDIRECTED
/* The plain names with their 32-bit layouts: seconds in a long. */
struct narrow_timespec { long tv_sec; long tv_nsec; };
struct narrow_timeval { long tv_sec; long tv_usec; };

long narrow_time(long *out) __asm__("time");
int narrow_clock_gettime(clockid_t clock, struct narrow_timespec *ts) __asm__("clock_gettime");
int narrow_gettimeofday(struct narrow_timeval *tv, void *zone) __asm__("gettimeofday");

long narrow_time(long *out)
{
	static long (*real)(long *);
	if (!real)
		real = (long (*)(long *))next_definition((void *)narrow_time);
	long now = real(NULL) + (long)shift;
	if (out)
		*out = now;
	return now;
}

int narrow_clock_gettime(clockid_t clock, struct narrow_timespec *ts)
{
	static int (*real)(clockid_t, struct narrow_timespec *);
	if (!real)
		real = (int (*)(clockid_t, struct narrow_timespec *))next_definition((void *)narrow_clock_gettime);
	int result = real(clock, ts);
	if (result == 0 && is_wall_clock(clock))
		ts->tv_sec += (long)shift;
	return result;
}

int narrow_gettimeofday(struct narrow_timeval *tv, void *zone)
{
	static int (*real)(struct narrow_timeval *, void *);
	if (!real)
		real = (int (*)(struct narrow_timeval *, void *))next_definition((void *)narrow_gettimeofday);
	int result = real(tv, zone);
	if (result == 0 && tv)
		tv->tv_sec += (long)shift;
	return result;
}
#endif

/* The shift is fixed before main runs, from the real clock at that moment. */
__attribute__((constructor)) static void set_shift(void)
{
	const char *target = getenv("VANTREL_TEST_WALL_CLOCK");
	if (!target)
		return;
	shift = strtoll(target, NULL, 10) - (int64_t)time(NULL);
}
