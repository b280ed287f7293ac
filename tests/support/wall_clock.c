/* Preloaded (LD_PRELOAD) into a process to move the wall clock it sees, and
 * nothing else: from the start its clock reads VANTREL_TEST_WALL_CLOCK
 * (seconds since the epoch) and runs on from there; the monotonic clocks
 * and the rest of the system are untouched. Debian's libfaketime cannot
 * serve here: on 32-bit glibc a program built for a 64-bit time_t calls
 * __time64, __clock_gettime64 and __gettimeofday64, which it does not
 * replace. Both spellings of each call are replaced.
 *
 * No <time.h>: its declarations are redirected by _TIME_BITS, and these
 * must be the library's own names with their own layouts. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

enum { WALL_CLOCK = 0, WALL_CLOCK_COARSE = 5 }; /* CLOCK_REALTIME, _COARSE */

/* The library's own layouts: time_t is a long, or 64 bits in the *64 calls. */
struct native_timespec { long tv_sec; long tv_nsec; };
struct native_timeval { long tv_sec; long tv_usec; };
struct timespec64 { int64_t tv_sec; int64_t tv_rest; };
struct timeval64 { int64_t tv_sec; int64_t tv_usec; };

static int64_t shift;

static void *next(const char *name)
{
	void *f = dlsym(RTLD_NEXT, name);
	if (!f)
		abort();
	return f;
}

long time(long *out)
{
	long now = ((long (*)(long *))next("time"))(NULL) + (long)shift;
	if (out)
		*out = now;
	return now;
}

int64_t __time64(int64_t *out)
{
	int64_t now = ((int64_t (*)(int64_t *))next("__time64"))(NULL) + shift;
	if (out)
		*out = now;
	return now;
}

int clock_gettime(int clock, struct native_timespec *ts)
{
	int result = ((int (*)(int, struct native_timespec *))next("clock_gettime"))(clock, ts);
	if (result == 0 && (clock == WALL_CLOCK || clock == WALL_CLOCK_COARSE))
		ts->tv_sec += (long)shift;
	return result;
}

int __clock_gettime64(int clock, struct timespec64 *ts)
{
	int result = ((int (*)(int, struct timespec64 *))next("__clock_gettime64"))(clock, ts);
	if (result == 0 && (clock == WALL_CLOCK || clock == WALL_CLOCK_COARSE))
		ts->tv_sec += shift;
	return result;
}

int gettimeofday(struct native_timeval *tv, void *zone)
{
	int result = ((int (*)(struct native_timeval *, void *))next("gettimeofday"))(tv, zone);
	if (result == 0 && tv)
		tv->tv_sec += (long)shift;
	return result;
}

int __gettimeofday64(struct timeval64 *tv, void *zone)
{
	int result = ((int (*)(struct timeval64 *, void *))next("__gettimeofday64"))(tv, zone);
	if (result == 0 && tv)
		tv->tv_sec += shift;
	return result;
}

/* The shift is fixed before main runs, from the real clock at that moment. */
__attribute__((constructor)) static void set_shift(void)
{
	const char *target = getenv("VANTREL_TEST_WALL_CLOCK");
	if (!target)
		return;
	void *time64 = dlsym(RTLD_NEXT, "__time64");
	int64_t now = time64 ? ((int64_t (*)(int64_t *))time64)(NULL)
			     : ((long (*)(long *))next("time"))(NULL);
	shift = strtoll(target, NULL, 10) - now;
}
