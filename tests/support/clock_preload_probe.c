/* Reads the clocks as the product and its libraries do, built with their
 * flags (on a 32-bit C library with 64-bit time, it calls what they call),
 * and checks what a clock preload makes of them. CLOCK_BOOTTIME, which no
 * preload touches, is the real clock.
 *
 * Usage: clock_preload_probe fast SPEED   (test_fast_clock preloaded,
 *                                          VANTREL_TEST_CLOCK_SPEED=SPEED)
 *        clock_preload_probe wall SECONDS (test_wall_clock preloaded,
 *                                          VANTREL_TEST_WALL_CLOCK=SECONDS)
 * Exits with 0 when the clocks read as they should, else prints each fault
 * and exits with 1. */
#define _GNU_SOURCE
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int faults;

static void expect(int good, const char *what, double value)
{
	if (!good) {
		fprintf(stderr, "clock_preload_probe: %s (%.9g)\n", what, value);
		faults++;
	}
}

static double seconds(clockid_t clock)
{
	struct timespec ts;
	if (clock_gettime(clock, &ts) != 0) {
		perror("clock_gettime");
		exit(1);
	}
	expect(ts.tv_nsec >= 0 && ts.tv_nsec < 1000000000, "a reading whose nanoseconds are out of range",
	       (double)ts.tv_nsec);
	return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Runs WAIT, a wait of 5 s on the monotonic clock, and returns the real
 * seconds it took. */
static double real_wait(void (*wait)(void))
{
	double start = seconds(CLOCK_BOOTTIME);
	wait();
	return seconds(CLOCK_BOOTTIME) - start;
}

static void poll_five_seconds(void)
{
	poll(NULL, 0, 5000);
}

static void epoll_five_seconds(void)
{
	int fd = epoll_create1(0);
	struct epoll_event event;
	epoll_wait(fd, &event, 1, 5000);
	close(fd);
}

static void check_fast(double speed)
{
	const double sleep_seconds = 0.2;
	double real_start = seconds(CLOCK_BOOTTIME);
	double start = seconds(CLOCK_MONOTONIC);
	nanosleep(&(struct timespec){0, (long)(sleep_seconds * 1e9)}, NULL);
	double end = seconds(CLOCK_MONOTONIC);
	double real = seconds(CLOCK_BOOTTIME) - real_start;
	/* The monotonic readings lie within the real ones, around the sleep. */
	expect(end - start >= speed * sleep_seconds * 0.999, "the monotonic clock ran slower than asked",
	       (end - start) / sleep_seconds);
	expect(end - start <= speed * real * 1.001, "the monotonic clock ran faster than asked",
	       (end - start) / real);
	/* The waits are shortened by the same factor; half of the unshortened
	 * wait leaves room for a busy machine. */
	expect(real_wait(poll_five_seconds) < 2.5, "poll waited its whole time-out", 0);
	expect(real_wait(epoll_five_seconds) < 2.5, "epoll_wait waited its whole time-out", 0);
}

static void check_wall(double target)
{
	/* A few seconds from the start of the process to the readings. */
	const double late = 30;
	struct timeval tv;
	gettimeofday(&tv, NULL);
	double readings[] = {(double)time(NULL), seconds(CLOCK_REALTIME), seconds(CLOCK_REALTIME_COARSE),
			     (double)tv.tv_sec + tv.tv_usec / 1e6};
	const char *names[] = {"time", "CLOCK_REALTIME", "CLOCK_REALTIME_COARSE", "gettimeofday"};
	for (size_t i = 0; i < sizeof readings / sizeof *readings; i++) {
		char what[80];
		snprintf(what, sizeof what, "%s does not read the moved wall clock", names[i]);
		expect(readings[i] >= target - 1 && readings[i] <= target + late, what, readings[i]);
	}
	/* The monotonic clock counts from the boot, never from the epoch. */
	expect(seconds(CLOCK_MONOTONIC) < target / 2, "the monotonic clock was moved too", 0);
}

int main(int argc, char **argv)
{
	if (argc != 3 || (strcmp(argv[1], "fast") != 0 && strcmp(argv[1], "wall") != 0)) {
		fprintf(stderr, "usage: clock_preload_probe fast SPEED | wall SECONDS\n");
		return 2;
	}
	if (strcmp(argv[1], "fast") == 0)
		check_fast(atof(argv[2]));
	else
		check_wall(atof(argv[2]));
	return faults ? 1 : 0;
}
