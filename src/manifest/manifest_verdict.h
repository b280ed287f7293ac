// The acceptance rules, applied to a manifest whose body arrived whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "manifest/manifest_state.h"
#include "util/fetch_settings.h"

// Seconds of uptime below which a clock behind DATE is taken as not yet set.
constexpr float CLOCK_GRACE_UPTIME = 600.0f;

// Number of signatures in MANIFEST valid for distinct keys of SETTINGS over
// DIGEST.
size_t count_valid_signatures(const uint8_t digest[32], const manifest_state *manifest,
			      const fetch_settings *settings);

// The separator, the signatures and the header, in that order; finishes the
// hash. RESULT_VERIFIED when the time rules come next, else the attempt's
// result (its warning written).
int check_manifest_content(const char *url, manifest_state *manifest,
			   const fetch_settings *settings);

// The clock rule (before DATE) and the expiry rule against NOW.
// RESULT_VERIFIED, RESULT_NO_MANIFEST or RESULT_REJECTED, warnings written;
// ends the process when the uptime is needed and cannot be read.
int check_manifest_time(const char *url, const manifest_state *manifest, int64_t now);

// Seconds since boot from /proc/uptime; ends the process with exit code 1
// when it cannot be read.
float read_uptime();
