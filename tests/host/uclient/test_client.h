// A uclient driven the way the product drives it, recording what its
// callbacks saw. The callbacks end the loop by setting uloop_cancelled.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libubox/blobmsg.h>
#include <libubox/uclient.h>
#include <libubox/uloop.h>
}

#include "mirror_process.h"

struct client_log {
	// What to do
	bool follow_redirects = false;
	bool end_on_header = false;
	// data_read takes at most this many bytes per call
	size_t take_per_call = static_cast<size_t>(-1);
	// runs at the end of each data_read; it may free the client
	std::function<void(struct uclient *)> after_read;
	// response headers to look up in meta with blobmsg_parse
	std::vector<std::string> look_up;
	// a TLS context to attach before the request, when not null
	const struct ustream_ssl_ops *ssl_ops = nullptr;
	struct ustream_ssl_ctx *ssl_ctx = nullptr;
	bool require_validation = true;

	// What happened: "header STATUS", "read" (once for a run of reads),
	// "eof FLAG", "error CODE"
	std::vector<std::string> events;
	std::string body;
	std::vector<int> redirect_results;
	// the looked-up headers of the last response that had them
	std::map<std::string, std::string> headers;
	bool data_eof = false;
	// the most a single data_read call took
	size_t largest_take = 0;
};

// Creates the client, sends a GET to URL and returns it; null on failure
// (after a failed expectation).
struct uclient *start_client(const std::string &url, client_log &log, int timeout_msecs = 5000);
void release_client(struct uclient *cl);

// Runs the loop until a callback ends it; fails the test when it does not
// end within LIMIT_MSECS.
void run_until_ended(int limit_msecs = 10000);

// Reads what the client has buffered, as data_read does, and returns how
// many bytes that was.
size_t drain(struct uclient *cl, client_log &log);

// A port on 127.0.0.1 where nothing listens, free for a server to take.
int closed_port();
// A port on 127.0.0.1 that refuses every connection: bound, never listened
// on, for the rest of the process, so that no other server can take it.
int refusing_port();

class UclientTest : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(uloop_init(), 0); }
	void TearDown() override { uloop_done(); }

	// Fetches PATH from the mirror with LOG's behaviour and runs the loop.
	void fetch(const std::string &path, client_log &log)
	{
		struct uclient *cl = start_client(mirror.url(path), log);
		ASSERT_NE(cl, nullptr);
		run_until_ended();
		release_client(cl);
	}

	// A 302 to TARGET is refused by uclient_http_redirect itself, and the
	// fetch ends with nothing after the redirect's headers.
	void expect_redirect_refused(const std::string &target)
	{
		mirror.set_routes(R"({"/away": {"status": 302, "location": ")" + target + R"("}})");
		client_log log;
		log.follow_redirects = true;
		fetch("/away", log);
		EXPECT_EQ(log.redirect_results, std::vector<int>{-1});
		EXPECT_EQ(log.events, std::vector<std::string>{"header 302"});
	}

	MirrorProcess mirror;
};
