/*
 * Runs the ecdsautils commands through the shell and hands their hex output back as strings.
 * Command lines are built from quoted words, secrets are piped in on standard input, and text is
 * captured only from a pipeline that exits with status 0. Key generation and signing then check
 * the length of that text. A scratch_file gives the commands a real path to sign or verify.
 */
#include "debian_ecdsautils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool on_path(const std::string &command)
{
	const char *path = std::getenv("PATH");
	if (!path)
		return false;
	std::string dirs = path;
	size_t start = 0;
	// A start equal to the size is the empty entry after a trailing colon, skipped below. For
	// "/bin:/usr/bin" the starts are 0 and 5, then 14, which is past the size of 13 and ends the
	// loop.
	while (start <= dirs.size()) {
		size_t end = dirs.find(':', start);
		if (end == std::string::npos)
			end = dirs.size();
		std::string dir = dirs.substr(start, end - start);
		if (!dir.empty() && access((dir + "/" + command).c_str(), X_OK) == 0)
			return true;
		start = end + 1;
	}
	return false;
}

// Paths and hex text from these tests never hold a single quote.
std::string quoted(const std::string &word)
{
	return "'" + word + "'";
}

// Standard output without its line end, or nothing if the command failed.
std::optional<std::string> output_of(const std::string &command)
{
	FILE *pipe = popen(command.c_str(), "r");
	if (!pipe)
		return std::nullopt;
	std::string out;
	char buf[256];
	size_t got;
	while ((got = fread(buf, 1, sizeof buf, pipe)) > 0)
		out.append(buf, got);
	int status = pclose(pipe);
	// This is the status of the last command in the pipeline, so a failing printf in front of it
	// goes unseen.
	if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		return std::nullopt;
	while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
		out.pop_back();
	return out;
}

// The secret goes on standard input, as the commands expect it.
std::string with_secret(const debian_key &key, const std::string &command)
{
	return "printf '%s\\n' " + quoted(key.secret_hex) + " | " + command;
}

} // namespace

bool ecdsautils_installed()
{
	return on_path("ecdsakeygen") && on_path("ecdsasign") && on_path("ecdsaverify");
}

std::optional<debian_key> debian_generate_key()
{
	debian_key key;
	std::optional<std::string> secret = output_of("ecdsakeygen -s");
	if (!secret || secret->size() != 64)
		return std::nullopt;
	key.secret_hex = *secret;
	// The secret must already be in key, because with_secret pipes it in to derive the matching
	// public half.
	std::optional<std::string> pub = output_of(with_secret(key, "ecdsakeygen -p"));
	if (!pub || pub->size() != 64)
		return std::nullopt;
	key.public_hex = *pub;
	return key;
}

std::optional<std::string> debian_sign(const debian_key &key, const std::string &path)
{
	std::optional<std::string> signature = output_of(with_secret(key, "ecdsasign " + quoted(path)));
	// r and s are 32 bytes each, so 64 bytes or 128 hex digits.
	if (!signature || signature->size() != 128)
		return std::nullopt;
	return signature;
}

bool debian_verifies(const std::string &signature_hex, const std::string &public_hex,
		     const std::string &path)
{
	std::string command = "ecdsaverify -s " + quoted(signature_hex) + " -p " + quoted(public_hex) +
			      " " + quoted(path) + " >/dev/null 2>&1";
	int status = std::system(command.c_str());
	return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

scratch_file::scratch_file(const std::string &contents)
{
	std::string pattern = ::testing::TempDir() + "ecdsautil-XXXXXX";
	int fd = mkstemp(pattern.data());
	if (fd < 0) {
		ADD_FAILURE() << "cannot create a file under " << ::testing::TempDir();
		return;
	}
	// Set only once the file exists; an empty path tells the destructor there is nothing to
	// remove.
	path = pattern;
	if (write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
		ADD_FAILURE() << "cannot write " << path;
	close(fd);
}

scratch_file::~scratch_file()
{
	if (!path.empty())
		unlink(path.c_str());
}
