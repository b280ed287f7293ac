#include "cli/seed_random.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "util/results.h"

void seed_random()
{
	timespec now;
	if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
		perror("vantrel-fetch: error: clock_gettime");
		exit(RESULT_CONFIG_ERROR);
	}
	// The nanoseconds alone vary from run to run; the seconds since boot
	// would be much alike on routers started together.
	srandom(static_cast<unsigned int>(now.tv_nsec));
}
