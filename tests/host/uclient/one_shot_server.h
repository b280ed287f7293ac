// Answers one connection on 127.0.0.1 with fixed bytes and keeps the request
// it got: for responses the scripted mirror cannot send, such as interim ones.
#pragma once

#include <string>
#include <thread>

class OneShotServer {
public:
	explicit OneShotServer(std::string response);
	~OneShotServer();
	OneShotServer(const OneShotServer &) = delete;
	OneShotServer &operator=(const OneShotServer &) = delete;

	std::string url(const std::string &path) const;
	// The request's head, once the answer has been sent.
	std::string request();

private:
	void serve();

	int listen_fd_ = -1;
	int port_ = 0;
	std::string response_;
	std::string request_;
	std::thread thread_;
};
