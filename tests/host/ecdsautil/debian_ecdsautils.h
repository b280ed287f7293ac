// Debian's ecdsautils commands, run as an independent signer and verifier.
#pragma once

#include <optional>
#include <string>

struct debian_key {
	std::string secret_hex;
	std::string public_hex;
};

// True when ecdsakeygen, ecdsasign and ecdsaverify are all on PATH.
bool ecdsautils_installed();

std::optional<debian_key> debian_generate_key();
// The signature's hex text, or nothing if ecdsasign failed.
std::optional<std::string> debian_sign(const debian_key &key, const std::string &path);
// True when ecdsaverify accepts the signature for the key.
bool debian_verifies(const std::string &signature_hex, const std::string &public_hex,
		     const std::string &path);

// A file with given contents that is removed when it goes out of scope.
struct scratch_file {
	explicit scratch_file(const std::string &contents);
	~scratch_file();
	scratch_file(const scratch_file &) = delete;
	scratch_file &operator=(const scratch_file &) = delete;

	std::string path;
};
