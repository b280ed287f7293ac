/*
 * Answers whether a TCP connection to a URL's host and port can be made, and closes it at once,
 * since only the yes or no is kept. The resolved addresses are tried one after another until one
 * connects. They share one deadline on the monotonic clock, set after the name lookup, whose time
 * is therefore not counted.
 */
#include <cerrno>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "transfer.h"

namespace {

long monotonic_msecs()
{
	timespec now{};
	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// One non-blocking connect, waited for until DEADLINE; signals do not cut
// the wait short, as they do not in the real client.
bool connect_one(const addrinfo *address, long deadline)
{
	const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
			      address->ai_protocol);
	if (fd < 0)
		return false;
	bool connected = connect(fd, address->ai_addr, address->ai_addrlen) == 0;
	if (!connected && errno == EINPROGRESS) {
		pollfd watch = {fd, POLLOUT, 0};
		long left;
		int ready = -1;
		// After EINTR only the time left is waited for; once none is left, ready is still -1 and
		// the address counts as failed.
		while ((left = deadline - monotonic_msecs()) > 0) {
			ready = poll(&watch, 1, static_cast<int>(left));
			if (ready >= 0 || errno != EINTR)
				break;
		}
		int error = 0;
		socklen_t len = sizeof(error);
		// poll also wakes for a refused connect, so SO_ERROR decides.
		connected = ready > 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
	}
	close(fd);
	return connected;
}

} // namespace

bool connects_within(CURLU *url, int msecs)
{
	std::string host = url_part(url, CURLUPART_HOST);
	// curl gives an IPv6 host as "[::1]", but getaddrinfo needs "::1".
	if (host.size() > 2 && host.front() == '[' && host.back() == ']')
		host = host.substr(1, host.size() - 2);
	const std::string port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);

	addrinfo hints{};
	hints.ai_socktype = SOCK_STREAM;
	addrinfo *found = nullptr;
	if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
		return false;
	const long deadline = monotonic_msecs() + msecs;
	bool connected = false;
	for (const addrinfo *a = found; a && !connected; a = a->ai_next)
		connected = connect_one(a, deadline);
	freeaddrinfo(found);
	return connected;
}
