// Small helpers shared by the manifest tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "digest.h"
#include "manifest/manifest_parser.h"
#include "manifest/manifest_state.h"

// A manifest_state as an attempt starts it, released when the test ends.
struct fresh_manifest {
	manifest_state state;

	fresh_manifest()
	{
		memset(&state, 0, sizeof state);
		ecdsa_sha256_init(&state.hash_state);
	}
	~fresh_manifest() { manifest_release(&state); }
	fresh_manifest(const fresh_manifest &) = delete;
	fresh_manifest &operator=(const fresh_manifest &) = delete;

	bool feed(const std::string &line, size_t limit = SIGNED_PART_LIMIT)
	{
		return manifest_feed_line(line.c_str(), &state, limit);
	}
	void feed_all(const std::vector<std::string> &lines)
	{
		for (const auto &line : lines)
			feed(line);
	}
	std::string signed_text() const
	{
		return state.signed_text ? std::string(state.signed_text, state.signed_length) : "";
	}
};

// The bytes the signatures cover: each line before the first "---", with
// its newline.
inline std::string signed_part_of(const std::vector<std::string> &lines)
{
	std::string text;
	for (const auto &line : lines) {
		if (line == "---")
			break;
		text += line + "\n";
	}
	return text;
}

inline std::string hex_of(const std::vector<uint8_t> &bytes, bool upper = false)
{
	std::string text;
	for (uint8_t byte : bytes) {
		char pair[3];
		snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", byte);
		text += pair;
	}
	return text;
}

inline std::vector<uint8_t> pattern_bytes(uint8_t first)
{
	std::vector<uint8_t> bytes(64);
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = uint8_t(first + 3 * i);
	return bytes;
}
