// The files that bench/fixtures.py writes, read back for the in-process
// benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/libraries.h"

// One served manifest, and where its signed part ends.
struct manifest_file {
	std::string body;
	size_t signed_length;
};

// Signatures by eight keys over one message: signature i is key i's.
struct signer_set {
	uint8_t digest[ECDSA_SHA256_HASH_SIZE];
	std::vector<std::string> signature_lines;
	std::vector<ecc_25519_work_t> keys;
};

// Each ends the process with a message when a file is missing or malformed:
// a benchmark on wrong input would only print wrong figures.
manifest_file load_manifest(const std::string &path);
signer_set load_signers(const std::string &dir);
