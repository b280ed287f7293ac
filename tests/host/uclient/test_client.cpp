/*
 * Drives a uclient through one GET and notes in a client_log what its callbacks saw. start_client
 * stores the log's address in priv before it connects, and the callbacks use it unchecked, so the
 * log must outlive the client. The loop ends through uloop_cancelled: at the end of the data, on
 * an error, on a refused redirect, or at the headers if the log asks for it. release_client then
 * disconnects and frees the client.
 */
#include "test_client.h"

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

client_log &log_of(struct uclient *cl)
{
	return *static_cast<client_log *>(cl->priv);
}

void on_header_done(struct uclient *cl)
{
	client_log &log = log_of(cl);
	log.events.push_back("header " + std::to_string(cl->status_code));
	for (const std::string &name : log.look_up) {
		const blobmsg_policy policy = {name.c_str(), BLOBMSG_TYPE_STRING};
		blob_attr *found = nullptr;
		// Leaves found null when the header is absent. The old entry is then erased, so a header
		// seen only in a redirect does not pass for one of the final response.
		blobmsg_parse(&policy, 1, &found, blob_data(cl->meta), blob_len(cl->meta));
		if (found)
			log.headers[name] = blobmsg_get_string(found);
		else
			log.headers.erase(name);
	}
	if (log.follow_redirects) {
		const int result = uclient_http_redirect(cl);
		log.redirect_results.push_back(result);
		// The redirect is being followed, so even end_on_header waits for the next response's
		// headers.
		if (result > 0)
			return;
		if (result < 0)
			uloop_cancelled = true;
	}
	if (log.end_on_header)
		uloop_cancelled = true;
}

void on_data_read(struct uclient *cl)
{
	client_log &log = log_of(cl);
	// How many calls a body takes depends on how it arrives, so a run of them is logged once to
	// keep the event list predictable.
	if (log.events.empty() || log.events.back() != "read")
		log.events.push_back("read");
	char buf[4096];
	size_t taken = 0;
	// With a limit of 5000 the first read asks for 4096 bytes and, if it gets them, the second for
	// 904. A limit of 0 logs the event but reads nothing.
	while (taken < log.take_per_call) {
		const int n = uclient_read(cl, buf,
					   static_cast<int>(std::min(sizeof(buf), log.take_per_call - taken)));
		if (n <= 0)
			break;
		log.body.append(buf, static_cast<size_t>(n));
		taken += static_cast<size_t>(n);
	}
	log.largest_take = std::max(log.largest_take, taken);
	// Has to stay last: the hook may free the client, so cl must not be used after it.
	if (log.after_read)
		log.after_read(cl);
}

void on_data_eof(struct uclient *cl)
{
	client_log &log = log_of(cl);
	log.data_eof = cl->data_eof;
	log.events.push_back(std::string("eof ") + (cl->data_eof ? "1" : "0"));
	uloop_cancelled = true;
}

void on_error(struct uclient *cl, int code)
{
	log_of(cl).events.push_back("error " + std::to_string(code));
	uloop_cancelled = true;
}

// Filled by position, so the order must match the fields of uclient_cb.
const uclient_cb callbacks = {on_data_read, nullptr, on_data_eof, on_header_done, on_error, nullptr};

} // namespace

struct uclient *start_client(const std::string &url, client_log &log, int timeout_msecs)
{
	struct uclient *cl = uclient_new(url.c_str(), nullptr, &callbacks);
	EXPECT_NE(cl, nullptr) << url;
	if (!cl)
		return nullptr;
	cl->priv = &log;
	if (log.ssl_ctx) {
		EXPECT_EQ(uclient_http_set_ssl_ctx(cl, log.ssl_ops, log.ssl_ctx, log.require_validation), 0);
	}
	EXPECT_EQ(uclient_set_timeout(cl, timeout_msecs), 0);
	EXPECT_EQ(uclient_connect(cl), 0);
	EXPECT_EQ(uclient_http_set_request_type(cl, "GET"), 0);
	EXPECT_EQ(uclient_http_reset_headers(cl), 0);
	EXPECT_EQ(uclient_http_set_header(cl, "User-Agent", "uclient test"), 0);
	EXPECT_EQ(uclient_request(cl), 0);
	return cl;
}

void release_client(struct uclient *cl)
{
	uclient_disconnect(cl);
	uclient_free(cl);
}

void run_until_ended(int limit_msecs)
{
	EXPECT_EQ(uloop_run_timeout(limit_msecs), 0);
	// The loop also returns when the time is up; only this flag tells that a callback ended it.
	EXPECT_TRUE(uloop_cancelled) << "no callback ended the loop within " << limit_msecs << " ms";
}

size_t drain(struct uclient *cl, client_log &log)
{
	char buf[4096];
	size_t total = 0;
	int n;
	while ((n = uclient_read(cl, buf, sizeof(buf))) > 0) {
		log.body.append(buf, static_cast<size_t>(n));
		total += static_cast<size_t>(n);
	}
	return total;
}

namespace {

// A bound socket's port; FD is the socket.
int bound_port(int *fd)
{
	*fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	socklen_t len = sizeof(addr);
	EXPECT_EQ(bind(*fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
	// The bind asked for port 0, which lets the kernel choose, so the real number has to be read
	// back.
	EXPECT_EQ(getsockname(*fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
	return ntohs(addr.sin_port);
}

} // namespace

int closed_port()
{
	int fd;
	const int port = bound_port(&fd);
	close(fd);
	return port;
}

int refusing_port()
{
	// the socket stays open until the process ends
	int fd;
	return bound_port(&fd);
}
