#pragma once

#include <cstddef>

#include "util/fetch_settings.h"

// Sets the threshold and returns the key texts (an array for the caller to
// free, their number in KEY_TEXT_COUNT). Each comes from the site settings
// when they have it and from the kestrune branch otherwise, independently.
// Ends the process when the branch is needed and does not resolve, or the
// threshold is missing or invalid.
const char **read_trust_sources(uci_context *ctx, uci_section *site, fetch_settings *settings,
				size_t *key_text_count);
