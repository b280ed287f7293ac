// Requests that fail: what uclient_new refuses, and the error callback for
// a connection that fails or a request that runs out of time.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "one_shot_server.h"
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
				"127.0.0.1/x", "http://", "not a url", ""}) {
		SCOPED_TRACE(url);
		EXPECT_EQ(uclient_new(url, nullptr, &cb), nullptr);
	}
	for (const char *url : {"http://127.0.0.1/x", "HTTPS://example.org:8443/a?b=c"}) {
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
	expect_only_error("http://127.0.0.1:" + std::to_string(closed_port()) + "/x", "error 1");
}

TEST_F(UclientTest, AHeaderBlockBeyondItsBoundIsError1)
{
	// 4000 short headers: each line is harmless, together they are not.
	std::string response = "HTTP/1.1 200 OK\r\n";
	for (int i = 0; i < 4000; i++)
		response += "X-Header-" + std::to_string(i) + ": padding padding padding\r\n";
	response += "Content-Length: 2\r\n\r\nok";
	OneShotServer server(response);
	expect_only_error(server.url("/many-headers"), "error 1");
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

	void TearDown() override
	{
		unsetenv("VANTREL_HOST_UCLIENT_TIMEOUT_MS");
		UclientTest::TearDown();
	}
};

TEST_F(UclientTimeout, AServerThatNeverAnswersRunsOutOfTimeWithError2)
{
	mirror.set_routes(R"({"/stall": {"stall": true}})");
	client_log log;
	const long took = timed_fetch("/stall", 300, log);
	EXPECT_EQ(log.events, std::vector<std::string>{"error 2"});
	EXPECT_GE(took, 250);
	EXPECT_LT(took, 3000);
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

TEST_F(UclientTimeout, TheTimeoutBoundsTheWholeRequestNotEachWait)
{
	// One byte every 50 ms for 2 s: the server is never silent for long.
	mirror.set_routes(R"({"/trickle": {"body": "0123456789012345678901234567890123456789",
		"piece": 1, "piece_delay": 0.05}})");
	client_log log;
	const long took = timed_fetch("/trickle", 400, log);
	ASSERT_FALSE(log.events.empty());
	EXPECT_EQ(log.events.back(), "error 2");
	EXPECT_EQ(log.events.front(), "header 200");
	EXPECT_LT(took, 1500);
}

} // namespace
