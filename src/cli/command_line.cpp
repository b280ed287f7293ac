#include "cli/command_line.h"

#include <cstdlib>

#include <getopt.h>

#include "cli/usage.h"
#include "util/checked_alloc.h"
#include "util/results.h"

bool read_command_line(int argc, char **argv, fetch_settings *settings)
{
	static const option long_options[] = {
		{"help", no_argument, nullptr, 'h'},
		{nullptr, 0, nullptr, 0},
	};

	// Only the first option found counts: "-h -x" is a request for help,
	// "-x -h" a mistake.
	const int found = getopt_long(argc, argv, "h", long_options, nullptr);
	if (found == 'h') {
		write_usage();
		exit(EXIT_SUCCESS);
	}
	if (found != -1) {
		write_usage();
		exit(RESULT_CONFIG_ERROR);
	}

	if (optind >= argc)
		return false;
	const auto count = static_cast<size_t>(argc - optind);
	settings->mirrors = static_cast<const char **>(checked_alloc(count * sizeof(const char *)));
	for (size_t i = 0; i < count; i++)
		settings->mirrors[i] = argv[optind + i];
	settings->mirror_count = count;
	return true;
}
