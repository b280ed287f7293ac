#include "cli/trust_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/checked_alloc.h"
#include "util/decode_hex.h"
#include "util/printable_text.h"
#include "util/results.h"

namespace {

bool load_key(const char *text, ecc_25519_work_t *key)
{
	ecc_int256_t packed;
	// Loading alone accepts the identity and small-order points, against
	// which a signature can be forged without any secret.
	return text && decode_hex(packed.p, text, sizeof(packed.p)) &&
	       ecc_25519_load_packed_legacy(key, &packed) && ecdsa_is_valid_pubkey(key);
}

// A key entry is named by its place in the list and a few of its first
// characters, never in full: a secret key pasted into the list by mistake
// must not reach the log. At most half of a short entry is shown.
const size_t SHOWN_CHARACTERS = 8;

void warn_about_entry(const char *what, size_t position, const char *text)
{
	if (!text) {
		fprintf(stderr, "vantrel-fetch: warning: ignoring %s public key entry %zu (no text)\n", what,
			position);
		return;
	}
	const size_t length = strlen(text);
	const size_t shown_length = length / 2 < SHOWN_CHARACTERS ? length / 2 : SHOWN_CHARACTERS;
	char *shown = printable_copy(std::string_view(text, shown_length));
	fprintf(stderr, "vantrel-fetch: warning: ignoring %s public key entry %zu (%zu characters, starting '%s')\n",
		what, position, length, shown);
	free(shown);
}

bool already_loaded(const ecc_int256_t *loaded, size_t loaded_count, const ecc_int256_t *point)
{
	for (size_t i = 0; i < loaded_count; i++) {
		if (memcmp(loaded[i].p, point->p, sizeof(point->p)) == 0)
			return true;
	}
	return false;
}

} // namespace

void load_public_keys(const char *const *texts, size_t count, fetch_settings *settings)
{
	settings->keys = static_cast<ecc_25519_work_t *>(checked_alloc(count * sizeof(ecc_25519_work_t)));
	settings->key_count = 0;

	// The re-packed form of every loaded key: the same point written in
	// another case or another encoding must count once, or one signer would
	// count as two.
	auto *loaded = static_cast<ecc_int256_t *>(checked_alloc(count * sizeof(ecc_int256_t)));

	for (size_t i = 0; i < count; i++) {
		const char *text = texts[i];
		ecc_25519_work_t *key = &settings->keys[settings->key_count];
		if (!load_key(text, key)) {
			warn_about_entry("invalid", i + 1, text);
			continue;
		}
		ecc_int256_t *point = &loaded[settings->key_count];
		ecc_25519_store_packed_legacy(point, key);
		if (already_loaded(loaded, settings->key_count, point)) {
			warn_about_entry("duplicate", i + 1, text);
			continue;
		}
		// a skipped entry leaves no gap: the next key lands in the same slot
		settings->key_count++;
	}
	free(loaded);
}

void require_enough_keys(const fetch_settings *settings)
{
	if (settings->key_count < settings->threshold) {
		fprintf(stderr, "vantrel-fetch: error: only %zu valid public keys, but %lu signatures required\n",
			settings->key_count, settings->threshold);
		exit(RESULT_CONFIG_ERROR);
	}
}
