#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest/manifest_state.h"

// Feeds one line (without its newline). False only when storing a signed
// line would make the signed text with its terminator longer than LIMIT.
// On return the hash has taken in every signed line fed so far, the
// refused one included.
bool manifest_feed_line(const char *line, manifest_state *state, size_t limit);
// The same for a caller that knows the length: LINE holds no NUL and is
// followed by one.
bool manifest_feed_line(std::string_view line, manifest_state *state, size_t limit);
// The same, except that stored signed lines may be left out of the hash
// until manifest_hash_stored: a run of lines then costs one hash update.
bool manifest_store_line(std::string_view line, manifest_state *state, size_t limit);
// Hashes the stored signed lines that the hash has not taken in yet.
void manifest_hash_stored(manifest_state *state);

// "YYYY-MM-DD hh:mm:ss+hh:mm" into seconds since the epoch; OUT is written
// only on success.
bool parse_timestamp(const char *text, int64_t *out);

// Frees what STATE owns and zeroes all of it, hash state included.
void manifest_release(manifest_state *state);
