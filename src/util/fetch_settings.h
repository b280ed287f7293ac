// The mirror list and the trust set that the driver hands to every attempt.
#pragma once

#include <cstddef>

#include "util/libraries.h"

struct fetch_settings {
	// valid signatures a manifest must carry; at least 1
	unsigned long threshold;
	size_t mirror_count;
	// base URLs, not copied; an entry is nulled once it has been tried and
	// gave no manifest
	const char **mirrors;
	size_t key_count;
	// room for every configured key entry; the loaded keys come first
	ecc_25519_work_t *keys;
};
