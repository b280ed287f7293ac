#pragma once

#include <cstddef>

#include "util/fetch_settings.h"

// Loads the public keys written as TEXTS into settings->keys, packed one
// after the other, and counts them in settings->key_count. An entry that is
// missing, not 64 hex digits, not a usable public key or a point already
// loaded is skipped with a warning.
void load_public_keys(const char *const *texts, size_t count, fetch_settings *settings);

// Ends the process when fewer keys loaded than the threshold requires.
void require_enough_keys(const fetch_settings *settings);
