// The acceptance rules, applied to a manifest whose body arrived whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "manifest/manifest_state.h"
#include "util/fetch_settings.h"

// Seconds of uptime below which a clock behind DATE is taken as not yet set.
constexpr float CLOCK_GRACE_UPTIME = 600.0f;

// The library's two verification steps, as count_valid_signatures_with
// calls them.
struct signature_steps {
	void (*prepare)(ecdsa_verify_context_t *ctx, const ecc_int256_t *hash,
			const ecdsa_signature_t *signature);
	bool (*verify)(const ecdsa_verify_context_t *ctx, const ecc_25519_work_t *pubkey);
};

// Number of signatures in MANIFEST valid for distinct keys of SETTINGS over
// DIGEST, counted as the library's list function counts (signatures in
// order, each taking the first unused key that verifies it) but only until
// the count reaches the threshold: below it, the list function's count. A
// signature whose r or s is zero modulo the group order counts for no key
// and is never handed to the library.
size_t count_valid_signatures(const uint8_t digest[32], const manifest_state *manifest,
			      const fetch_settings *settings);
// The same with STEPS in place of the library's functions.
size_t count_valid_signatures_with(const signature_steps *steps, const uint8_t digest[32],
				   const manifest_state *manifest, const fetch_settings *settings);

// The separator, the signatures and the header, in that order; finishes the
// hash. URL is the manifest's URL as the warnings name it. RESULT_VERIFIED when the time rules come next, else the attempt's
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
