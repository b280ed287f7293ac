// Requests that fail: what uclient_new refuses, and the error callback for
// a connection that fails or a request that stays silent too long.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "test_client.h"

namespace {

using clock_type = std::chrono::steady_clock;

long elapsed_msecs(clock_type::time_point since)
{
	return static_cast<long>(
		std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

TEST(UclientNew, OnlyHttpAndHttpsUrlsMakeAClient)
{
	const uclient_cb cb = {};
	for (const char *url : {"ftp://127.0.0.1/x", "file:///etc/passwd", "gopher://127.0.0.1/",
				"127.0.0.1/x", "http://", "not a url", "",
				// the real client compares the scheme with case
				"HTTPS://example.org:8443/a?b=c", "Http://127.0.0.1/x"}) {
		SCOPED_TRACE(url);
		EXPECT_EQ(uclient_new(url, nullptr, &cb), nullptr);
	}
	for (const char *url : {"http://127.0.0.1/x", "https://example.org:8443/a?b=c"}) {
		SCOPED_TRACE(url);
		struct uclient *cl = uclient_new(url, nullptr, &cb);
		EXPECT_NE(cl, nullptr);
		uclient_free(cl);
	}
}

void expect_only_error(const std::string &url, const char *error)
{
	SCOPED_TRACE(url);
	client_log log;
	struct uclient *cl = start_client(url, log);
	ASSERT_NE(cl, nullptr);
	run_until_ended();
	release_client(cl);
	EXPECT_EQ(log.events, std::vector<std::string>{error});
}

TEST_F(UclientTest, ARefusedConnectionIsError1AndNothingElse)
{
	expect_only_error("http://127.0.0.1:" + std::to_string(refusing_port()) + "/x", "error 1");
}

// COUNT headers X-Header-0, X-Header-1 ... with VALUE, as the scripted
// mirror's list of [name, value] pairs, without its brackets.
std::string numbered_headers(int count, const std::string &value)
{
	std::string list;
	for (int i = 0; i < count; i++)
		list += std::string(i ? ", " : "") + "[\"X-Header-" + std::to_string(i) + "\", \"" + value + "\"]";
	return list;
}

class UclientTimeout : public UclientTest {
protected:
	// Fetches PATH with the client's time-out set to TIMEOUT_MSECS and
	// returns how long it took.
	long timed_fetch(const char *path, int timeout_msecs, client_log &log)
	{
		const auto start = clock_type::now();
		struct uclient *cl = start_client(mirror.url(path), log, timeout_msecs);
		EXPECT_NE(cl, nullptr);
		if (!cl)
			return -1;
		run_until_ended();
		release_client(cl);
		return elapsed_msecs(start);
	}

	// Fetches PATH with the time-out set to TIMEOUT_MSECS, which must end it
	// with error 2 and nothing else.
	void expect_timed_out(const char *path, int timeout_msecs)
	{
		client_log log;
		const long took = timed_fetch(path, timeout_msecs, log);
		EXPECT_EQ(log.events, std::vector<std::string>{"error 2"});
		EXPECT_GE(took, timeout_msecs - 50);
		EXPECT_LT(took, 3000);
	}

	void TearDown() override
	{
		unsetenv("VANTREL_HOST_UCLIENT_TIMEOUT_MS");
		UclientTest::TearDown();
	}
};

TEST_F(UclientTimeout, AServerThatNeverAnswersRunsOutOfTimeWithError2)
{
	mirror.set_routes(R"({"/stall": {"stall": true}})");
	expect_timed_out("/stall", 300);
}

TEST_F(UclientTimeout, TheEnvironmentOverrideReplacesTheTimeoutAskedFor)
{
	mirror.set_routes(R"({"/stall": {"stall": true}})");
	setenv("VANTREL_HOST_UCLIENT_TIMEOUT_MS", "300", 1);
	client_log log;
	const long took = timed_fetch("/stall", 300000, log);
	EXPECT_EQ(log.events, std::vector<std::string>{"error 2"});
	EXPECT_LT(took, 3000);
}

TEST_F(UclientTimeout, AHeaderBlockTooLargeToKeepWaitsForTheTimeout)
{
	// As the real client, whose buffer is then full: it reads no further
	// and hears nothing until the time-out. 4000 short headers, each
	// harmless, together too many; and a single line of 1 MiB.
	mirror.set_routes(R"({"/many": {"body": "ok", "headers": [)" + numbered_headers(4000, "padding padding") +
			  R"(]}, "/long": {"body": "ok", "header_bytes": 1048576}})");
	for (const char *path : {"/many", "/long"}) {
		SCOPED_TRACE(path);
		expect_timed_out(path, 300);
	}
}

// The time-out measures silence, as the real client's does: it runs from
// each request, and from each read that takes body bytes.
TEST_F(UclientTimeout, EachReadOfBodyBytesRestartsTheTimeout)
{
	// One byte every 50 ms for 2 s: the server is never silent for long.
	const std::string body = "0123456789012345678901234567890123456789";
	mirror.set_routes(R"({"/trickle": {"body": ")" + body + R"(", "piece": 1, "piece_delay": 0.05}})");
	client_log log;
	const long took = timed_fetch("/trickle", 400, log);
	EXPECT_EQ(log.events, (std::vector<std::string>{"header 200", "read", "eof 1"}));
	EXPECT_EQ(log.body, body);
	EXPECT_GT(took, 1000);
}

TEST_F(UclientTimeout, SilenceAfterPartOfTheBodyRunsOutOfTime)
{
	mirror.set_routes(R"({"/pause": {"body": "ab", "piece": 1, "piece_delay": 5}})");
	client_log log;
	const long took = timed_fetch("/pause", 400, log);
	EXPECT_EQ(log.events, (std::vector<std::string>{"header 200", "read", "error 2"}));
	EXPECT_EQ(log.body, "a");
	EXPECT_GE(took, 350);
	EXPECT_LT(took, 3000);
}

TEST_F(UclientTimeout, HeaderBytesDoNotRestartTheTimeout)
{
	// A header line every 100 ms, the block taking 3 s in all.
	mirror.set_routes(R"({"/slow-head": {"body": "ok", "line_delay": 0.1, "headers": [)" +
			  numbered_headers(26, "x") + "]}}");
	expect_timed_out("/slow-head", 400);
}

TEST_F(UclientTimeout, EveryRedirectIsANewRequestWithItsOwnTimeout)
{
	// Three hops of 250 ms each: longer together than the time-out.
	mirror.set_routes(R"({
		"/hop1": {"status": 302, "location": "/hop2", "delay": 0.25},
		"/hop2": {"status": 302, "location": "/hop3", "delay": 0.25},
		"/hop3": {"status": 302, "location": "/end", "delay": 0.25},
		"/end": {"body": "arrived", "delay": 0.25}
	})");
	client_log log;
	log.follow_redirects = true;
	const long took = timed_fetch("/hop1", 400, log);
	EXPECT_EQ(log.events, (std::vector<std::string>{"header 302", "header 302", "header 302",
							  "header 200", "read", "eof 1"}));
	EXPECT_EQ(log.body, "arrived");
	EXPECT_GT(took, 900);
}

} // namespace
