// Runs mirror_server.py for a C++ test: a scripted HTTP server on 127.0.0.1.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class MirrorProcess {
public:
	// ROUTES_JSON: the script, as mirror_server.py describes it.
	explicit MirrorProcess(const std::string &routes_json = "{}");
	~MirrorProcess();
	MirrorProcess(const MirrorProcess &) = delete;
	MirrorProcess &operator=(const MirrorProcess &) = delete;

	void set_routes(const std::string &routes_json);
	int port() const { return port_; }
	std::string url(const std::string &path) const;
	// Paths requested so far, in order.
	std::vector<std::string> paths() const;

private:
	std::string dir_;
	pid_t pid_ = -1;
	int port_ = 0;
};
