// Reading the UCI configuration. Names match exactly; the strings returned
// belong to the context and live as long as it does.
#pragma once

#include <cstddef>

#include "util/libraries.h"

// The section NAME of PACKAGE, or null.
uci_element *lookup_child(uci_context *ctx, uci_package *package, const char *name);
// The option NAME of SECTION, or null.
uci_element *lookup_child(uci_context *ctx, uci_section *section, const char *name);

// The value of a single-valued option; null when it is missing or a list.
const char *lookup_string_option(uci_context *ctx, uci_section *section, const char *name);

// A new array (for the caller to free) of the entries of a list option, and
// their number in COUNT; null with COUNT 0 when the option is missing. Ends
// the process when the option is not a list.
const char **lookup_list_option(uci_context *ctx, uci_section *section, const char *name,
				size_t *count);

// The kestrune section of type branch that kestrune's settings name, or
// null. Loads kestrune into the context the first time it is needed.
uci_section *resolve_branch(uci_context *ctx);

// good_signatures of SECTION as strtoul reads it with base 0; ends the
// process when it is missing, 0 or followed by anything.
unsigned long read_threshold(uci_context *ctx, uci_section *section);
