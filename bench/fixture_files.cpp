/*
 * Reads the benchmark inputs from disk into memory. Both loaders go through read_file, and a
 * failed check ends the process through fail, so callers need no error path of their own.
 */
#include "fixture_files.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/decode_hex.h"

namespace {

constexpr size_t SIGNER_COUNT = 8;

[[noreturn]] void fail(const std::string &what)
{
	fprintf(stderr, "vantrel_bench: %s\n", what.c_str());
	exit(1);
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		fail("cannot read " + path);
	std::ostringstream text;
	text << in.rdbuf();
	return text.str();
}

std::string first_line(const std::string &path)
{
	std::string text = read_file(path);
	// Without a newline find gives npos, and substr then returns the whole text.
	return text.substr(0, text.find('\n'));
}

} // namespace

manifest_file load_manifest(const std::string &path)
{
	manifest_file file;
	file.body = read_file(path);
	size_t separator = file.body.find("\n---\n");
	if (separator == std::string::npos)
		fail(path + " has no \"---\" line");
	// The newline before the dashes counts as signed: in "A=1\n---\n" the separator is found at 3,
	// so the length is 4.
	file.signed_length = separator + 1;
	return file;
}

signer_set load_signers(const std::string &dir)
{
	signer_set signers;
	std::string message = read_file(dir + "/message");
	ecdsa_sha256_context_t hash;
	ecdsa_sha256_init(&hash);
	ecdsa_sha256_update(&hash, message.data(), message.size());
	ecdsa_sha256_final(&hash, signers.digest);

	for (size_t i = 0; i < SIGNER_COUNT; i++) {
		std::string name = dir + "/key" + std::to_string(i);
		signers.signature_lines.push_back(first_line(name + ".signature"));

		ecc_int256_t packed;
		ecc_25519_work_t key;
		// The order matters: the key is loaded only once decode_hex has accepted the text.
		if (!decode_hex(packed.p, first_line(name + ".public").c_str(), sizeof packed.p) ||
		    !ecc_25519_load_packed_legacy(&key, &packed))
			fail(name + ".public holds no usable public key");
		signers.keys.push_back(key);
	}
	return signers;
}
