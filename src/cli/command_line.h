#pragma once

#include "util/fetch_settings.h"

// Handles the options and takes the remaining arguments as the mirrors.
// Returns true when mirrors were given, which replaces the configured ones.
// Ends the process on -h, --help (exit 0) and on any other option (exit 1).
bool read_command_line(int argc, char **argv, fetch_settings *settings);
