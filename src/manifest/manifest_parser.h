#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifest/manifest_state.h"

// Feeds one line (without its newline). False only when storing a signed
// line would make the signed text with its terminator longer than LIMIT.
bool manifest_feed_line(const char *line, manifest_state *state, size_t limit);
// The same for a caller that knows the length: LINE holds no NUL and is
// followed by one.
bool manifest_feed_line(std::string_view line, manifest_state *state, size_t limit);

// "YYYY-MM-DD hh:mm:ss+hh:mm" into seconds since the epoch; OUT is written
// only on success.
bool parse_timestamp(const char *text, int64_t *out);

// Frees what STATE owns and zeroes all of it, hash state included.
void manifest_release(manifest_state *state);
