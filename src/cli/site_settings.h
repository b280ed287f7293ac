#pragma once

#include "util/libraries.h"

// A new UCI context in lenient parsing mode; aborts when none can be made.
uci_context *open_uci_context();

// Loads the package vantrel and returns its section settings, which must
// be of type vantrel; ends the process otherwise.
uci_section *load_site_settings(uci_context *ctx);
