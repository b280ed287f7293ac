#include "manifest/manifest_parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util/checked_alloc.h"
#include "util/decode_hex.h"
#include "util/printable_text.h"

constexpr size_t SIGNATURE_SIZE = 64;
constexpr size_t SIGNED_TEXT_FIRST_CAPACITY = 4096;

static void warn_garbage(std::string_view line)
{
	char *shown = printable_copy(line);
	fprintf(stderr, "vantrel-fetch: warning: garbage in signature area: %s\n", shown);
	free(shown);
}

static void take_signature_line(const char *line, manifest_state *state)
{
	auto *signature = static_cast<uint8_t *>(checked_alloc(SIGNATURE_SIZE));
	if (!decode_hex(signature, line, SIGNATURE_SIZE)) {
		free(signature);
		warn_garbage(line);
		return;
	}
	state->signature_count++;
	state->signatures = static_cast<uint8_t **>(
		checked_realloc(state->signatures, state->signature_count * sizeof *state->signatures));
	state->signatures[state->signature_count - 1] = signature;
}

static void reserve_signed_text(manifest_state *state, size_t need)
{
	if (state->signed_capacity >= need)
		return;
	size_t capacity = state->signed_capacity == 0 ? SIGNED_TEXT_FIRST_CAPACITY
						      : state->signed_capacity;
	while (capacity < need)
		capacity *= 2;
	state->signed_text = static_cast<char *>(checked_realloc(state->signed_text, capacity));
	state->signed_capacity = capacity;
}

// VALUE is a suffix of the line, so it stays NUL-terminated for the C
// conversions. The prefix's length is a constant, so the compiler compares
// in place instead of calling memcmp for every signed line.
template <size_t N>
static bool starts_with(std::string_view line, const char (&prefix)[N], std::string_view *value)
{
	constexpr size_t length = N - 1;
	if (line.size() < length || memcmp(line.data(), prefix, length) != 0)
		return false;
	// not substr, whose range check calls the C++ runtime's throw helper
	line.remove_prefix(length);
	*value = line;
	return true;
}

// Only the first FORMAT line decides; a DATE or EXPIRES line counts once its
// value parses, so an unreadable one leaves room for a later one.
static void read_header(std::string_view line, manifest_state *state)
{
	std::string_view value;
	if (starts_with(line, "FORMAT=", &value)) {
		if (!state->format_seen) {
			state->format_seen = 1;
			state->format_supported = value == "1";
		}
	} else if (starts_with(line, "DATE=", &value)) {
		if (!state->date_valid)
			state->date_valid = parse_timestamp(value.data(), &state->date);
	} else if (starts_with(line, "EXPIRES=", &value)) {
		if (!state->expires_valid)
			state->expires_valid = parse_timestamp(value.data(), &state->expires);
	}
}

bool manifest_feed_line(const char *line, manifest_state *state, size_t limit)
{
	return manifest_feed_line(std::string_view(line), state, limit);
}

bool manifest_feed_line(std::string_view line, manifest_state *state, size_t limit)
{
	bool stored = manifest_store_line(line, state, limit);
	manifest_hash_stored(state);
	return stored;
}

bool manifest_store_line(std::string_view line, manifest_state *state, size_t limit)
{
	if (state->separator_seen) {
		take_signature_line(line.data(), state);
		return true;
	}
	if (line == "---") {
		state->separator_seen = 1;
		return true;
	}

	// the line, its newline and the terminator
	size_t need = state->signed_length + line.size() + 2;
	if (need > limit) {
		// refused, but hashed all the same, as a stored line is, after
		// the stored lines still waiting
		manifest_hash_stored(state);
		ecdsa_sha256_update(&state->hash_state, line.data(), line.size());
		ecdsa_sha256_update(&state->hash_state, "\n", 1);
		return false;
	}

	reserve_signed_text(state, need);
	char *end = state->signed_text + state->signed_length;
	memcpy(end, line.data(), line.size());
	end[line.size()] = '\n';
	state->signed_length += line.size() + 1;
	state->signed_text[state->signed_length] = '\0';

	read_header(line, state);
	return true;
}

// The stored copy has every newline in place, so a run of lines is one
// update; the hash sees the same bytes in the same order as line by line.
void manifest_hash_stored(manifest_state *state)
{
	if (state->hashed_length == state->signed_length)
		return;
	ecdsa_sha256_update(&state->hash_state, state->signed_text + state->hashed_length,
			    state->signed_length - state->hashed_length);
	state->hashed_length = state->signed_length;
}

void manifest_release(manifest_state *state)
{
	free(state->signed_text);
	for (size_t i = 0; i < state->signature_count; i++)
		free(state->signatures[i]);
	free(state->signatures);
	memset(state, 0, sizeof *state);
}
