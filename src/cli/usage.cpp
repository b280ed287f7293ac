/*
 * Prints one fixed help text to standard error, leaving standard output to the manifest, and
 * returns normally, so that ending the run and choosing its exit code stay with the caller.
 */
#include "cli/usage.h"

#include <cstdio>

void write_usage()
{
	fputs("\n"
	      "Usage: vantrel-fetch [options] [<mirror> ...]\n"
	      "\n"
	      "Downloads <mirror>/vantrel.manifest, verifies signatures and header\n"
	      "and prints the verified part before '---' to stdout.\n"
	      "\n"
	      "Possible options are:\n"
	      "  -h, --help           Show this help.\n"
	      "\n"
	      "  <mirror> ...         Override the mirror URLs given in the configuration. If\n"
	      "                       specified, these are not shuffled.\n"
	      "\n"
	      "Exit codes: 0 verified, 1 config error, 2 no manifest, 3 rejected.\n"
	      "\n",
	      stderr);
}
