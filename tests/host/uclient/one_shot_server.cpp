/*
 * Serves a single connection on a loopback port that the kernel picks. The constructor listens
 * before it starts the thread, so url() works at once and an early client waits in the backlog.
 * The thread alone fills request_, and request() joins it before reading, so the two never touch
 * the string at the same time.
 */
#include "one_shot_server.h"

#include <algorithm>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

OneShotServer::OneShotServer(std::string response) : response_(std::move(response))
{
	listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(addr);
	if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 &&
	    listen(listen_fd_, 1) == 0 &&
	    getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
		port_ = ntohs(addr.sin_port);
	thread_ = std::thread([this] { serve(); });
}

OneShotServer::~OneShotServer()
{
	if (thread_.joinable())
		thread_.join();
	close(listen_fd_);
}

std::string OneShotServer::url(const std::string &path) const
{
	return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string OneShotServer::request()
{
	// Joining a second time would throw, so both this and the destructor ask first.
	if (thread_.joinable())
		thread_.join();
	return request_;
}

void OneShotServer::serve()
{
	pollfd waiting = {listen_fd_, POLLIN, 0};
	// Port 0 means the setup failed. The 10 second limit lets the thread end, and the destructor's
	// join return, when no client ever connects.
	if (port_ == 0 || poll(&waiting, 1, 10000) != 1)
		return;
	const int fd = accept(listen_fd_, nullptr, nullptr);
	if (fd < 0)
		return;
	char buf[4096];
	while (request_.find("\r\n\r\n") == std::string::npos) {
		const ssize_t n = read(fd, buf, sizeof(buf));
		if (n <= 0)
			break;
		request_.append(buf, static_cast<size_t>(n));
	}
	// Without a blank line find() gives npos, the largest size_t, so min() keeps all that was
	// read.
	request_.resize(std::min(request_.size(), request_.find("\r\n\r\n")));
	if (write(fd, response_.data(), response_.size()) < 0) {
		// the client went away; the test sees it in its own results
	}
	shutdown(fd, SHUT_WR);
	// Until the client has closed its end, so it reads the whole answer.
	while (read(fd, buf, sizeof(buf)) > 0) {
	}
	close(fd);
}
