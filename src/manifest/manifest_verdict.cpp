#include "manifest/manifest_verdict.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/checked_alloc.h"
#include "util/results.h"

static_assert(sizeof(ecdsa_signature_t) == 64, "a decoded signature is r then s, 32 bytes each");

size_t count_valid_signatures_with(const signature_steps *steps, const uint8_t digest[32],
				   const manifest_state *manifest, const fetch_settings *settings)
{
	ecc_int256_t hash;
	memcpy(hash.p, digest, sizeof hash.p);

	auto *key_used = static_cast<bool *>(checked_alloc(settings->key_count * sizeof(bool)));
	memset(key_used, 0, settings->key_count * sizeof(bool));

	// Every prepare and every verify is a curve multiplication, tens of
	// milliseconds on a router: a signature is prepared only once the count
	// needs it, and none once the threshold is reached.
	size_t count = 0;
	for (size_t i = 0; i < manifest->signature_count && count < settings->threshold; i++) {
		// The stored blocks are plain bytes; copying keeps the library's
		// signature type properly aligned.
		ecdsa_signature_t signature;
		memcpy(&signature, manifest->signatures[i], sizeof signature);
		// libecdsautil before 0.4.1 verifies a signature with r or s zero
		// under every key (CVE-2022-24884): one such line per trusted key
		// would meet any threshold. Zero is taken modulo the group order,
		// as the library computes.
		if (ecc_25519_gf_is_zero(&signature.r) || ecc_25519_gf_is_zero(&signature.s))
			continue;
		ecdsa_verify_context_t context;
		steps->prepare(&context, &hash, &signature);
		for (size_t j = 0; j < settings->key_count; j++) {
			if (key_used[j] || !steps->verify(&context, &settings->keys[j]))
				continue;
			key_used[j] = true;
			count++;
			break;
		}
	}
	free(key_used);
	return count;
}

size_t count_valid_signatures(const uint8_t digest[32], const manifest_state *manifest,
			      const fetch_settings *settings)
{
	static constexpr signature_steps library = {ecdsa_verify_prepare_legacy, ecdsa_verify_legacy};
	return count_valid_signatures_with(&library, digest, manifest, settings);
}

int check_manifest_content(const char *url, manifest_state *manifest,
			   const fetch_settings *settings)
{
	if (!manifest->separator_seen) {
		fprintf(stderr, "vantrel-fetch: warning: %s is not a manifest (no \"---\" line)\n", url);
		return RESULT_NO_MANIFEST;
	}

	uint8_t digest[ECDSA_SHA256_HASH_SIZE];
	ecdsa_sha256_final(&manifest->hash_state, digest);

	size_t count = count_valid_signatures(digest, manifest, settings);
	if (count < settings->threshold) {
		fprintf(stderr,
			"vantrel-fetch: warning: manifest %s only carried %lu valid signatures, %lu are required\n",
			url, static_cast<unsigned long>(count), settings->threshold);
		return RESULT_REJECTED;
	}
	if (!manifest->format_supported) {
		fprintf(stderr,
			"vantrel-fetch: warning: manifest %s has no or an unsupported FORMAT (supported: 1)\n",
			url);
		return RESULT_REJECTED;
	}
	if (!manifest->date_valid || !manifest->expires_valid) {
		fprintf(stderr, "vantrel-fetch: warning: manifest %s is missing DATE or EXPIRES\n", url);
		return RESULT_REJECTED;
	}
	if (!(manifest->date < manifest->expires)) {
		fprintf(stderr, "vantrel-fetch: warning: manifest %s has EXPIRES before DATE\n", url);
		return RESULT_REJECTED;
	}
	return RESULT_VERIFIED;
}

int check_manifest_time(const char *url, const manifest_state *manifest, int64_t now)
{
	// A router without a battery-backed clock boots near 1970 until NTP has
	// answered. Shortly after boot that is the likely cause, so another
	// mirror may be tried later; once the system has been up for a while,
	// the signatures alone are trusted. Expiry cannot be judged against
	// such a clock.
	if (now < manifest->date) {
		fputs("vantrel-fetch: warning: clock seems to be incorrect.\n", stderr);
		if (read_uptime() < CLOCK_GRACE_UPTIME)
			return RESULT_NO_MANIFEST;
		return RESULT_VERIFIED;
	}
	if (manifest->expires < now) {
		fprintf(stderr, "vantrel-fetch: warning: manifest %s expired\n", url);
		return RESULT_REJECTED;
	}
	return RESULT_VERIFIED;
}

float read_uptime()
{
	int converted = 0;
	float uptime = 0.0f;
	FILE *file = fopen("/proc/uptime", "r");
	if (file != nullptr) {
		converted = fscanf(file, "%f", &uptime);
		fclose(file);
	}
	if (converted != 1) {
		fputs("vantrel-fetch: error: unable to determine uptime\n", stderr);
		exit(RESULT_CONFIG_ERROR);
	}
	return uptime;
}
