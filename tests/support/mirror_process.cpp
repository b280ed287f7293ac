/*
 * Starts the scripted server as a child process and talks to it only through files in a private
 * temporary directory. The routes go in through routes.json, the port comes back through a port
 * file, and the requests are read from requests.log. The constructor returns only once the port is
 * known, so url() is usable straight away. The destructor stops the server before it deletes the
 * directory.
 */
#include "mirror_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void write_file(const std::string &path, const std::string &text)
{
	const std::string tmp = path + ".tmp";
	// The temporary stream is closed at the end of this statement, so the text is written out
	// before the rename. The rename replaces the old file in one step, and a reader sees either
	// the old routes or the new ones, not half a file.
	std::ofstream(tmp) << text;
	if (std::rename(tmp.c_str(), path.c_str()) != 0)
		throw std::runtime_error("cannot write " + path);
}

} // namespace

MirrorProcess::MirrorProcess(const std::string &routes_json)
{
	char pattern[] = "/tmp/mirror-XXXXXX";
	if (!mkdtemp(pattern))
		throw std::runtime_error("mkdtemp failed");
	dir_ = pattern;
	set_routes(routes_json);

	const std::string routes = dir_ + "/routes.json", port_file = dir_ + "/port",
			  log = dir_ + "/requests.log";
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("fork failed");
	if (pid_ == 0) {
		// A test that crashes must not leave the server holding ctest's
		// output pipe open.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		execl(MIRROR_PYTHON, MIRROR_PYTHON, MIRROR_SERVER, "--routes", routes.c_str(),
		      "--port-file", port_file.c_str(), "--log", log.c_str(), (char *)nullptr);
		_exit(127);
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < deadline) {
		// Extraction fails while the file is missing or empty, and the loop then tries again every
		// 10 ms until the deadline.
		std::ifstream in(port_file);
		if (in >> port_)
			return;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	throw std::runtime_error("mirror server did not start");
}

MirrorProcess::~MirrorProcess()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
	std::error_code ignored; // a leftover temporary directory is harmless
	std::filesystem::remove_all(dir_, ignored);
}

void MirrorProcess::set_routes(const std::string &routes_json)
{
	write_file(dir_ + "/routes.json", routes_json);
}

std::string MirrorProcess::url(const std::string &path) const
{
	return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> MirrorProcess::paths() const
{
	// Each log line is a JSON object whose first member is "path".
	std::vector<std::string> result;
	std::ifstream in(dir_ + "/requests.log");
	std::string line;
	const std::string key = "{\"path\": \"";
	while (std::getline(in, line)) {
		if (line.compare(0, key.size(), key) != 0)
			continue;
		// The key is 10 characters long, so in {"path": "/a" the search starts at the slash, finds
		// the quote at 12 and keeps the 2 characters "/a".
		const size_t end = line.find('"', key.size());
		result.push_back(line.substr(key.size(), end - key.size()));
	}
	return result;
}
