#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <getopt.h>

#include "cli/usage.h"
#include "util/checked_alloc.h"
#include "util/printable_text.h"
#include "util/results.h"

// The C library's own diagnostic would write the option's bytes as they
// are, a terminal's control sequences or a forged line among them.
static void report_bad_option(char **argv)
{
	// A long option is the whole argument, which getopt has passed; in a
	// group of short ones getopt may still stand on it, so a short one is
	// named by its letter. Only the first option is looked at, so an
	// earlier argument that begins with "--" is this one.
	const char *argument = argv[optind - 1];
	char *shown;
	if (optind > 1 && strncmp(argument, "--", 2) == 0) {
		shown = printable_copy(argument);
	} else {
		const char option[] = {'-', static_cast<char>(optopt)};
		shown = printable_copy(std::string_view(option, sizeof option));
	}
	fprintf(stderr, "vantrel-fetch: error: invalid option '%s'\n", shown);
	free(shown);
}

bool read_command_line(int argc, char **argv, fetch_settings *settings)
{
	static const option long_options[] = {
		{"help", no_argument, nullptr, 'h'},
		{nullptr, 0, nullptr, 0},
	};

	// Only the first option found counts: "-h -x" is a request for help,
	// "-x -h" a mistake.
	opterr = 0;
	const int found = getopt_long(argc, argv, "h", long_options, nullptr);
	if (found == 'h') {
		write_usage();
		exit(EXIT_SUCCESS);
	}
	if (found != -1) {
		report_bad_option(argv);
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
