#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/fetch.h"
#include "mirror_process.h"

namespace {

// What the data callback took from the download.
struct received {
	std::string body;
	// set the counter to this before the first read, when not negative
	int64_t start_downloaded = -1;
};

void read_body(struct uclient *cl)
{
	auto *ctx = static_cast<fetch_context *>(cl->priv);
	auto *got = static_cast<received *>(ctx->custom);
	if (got->start_downloaded >= 0) {
		ctx->downloaded = static_cast<int32_t>(got->start_downloaded);
		got->start_downloaded = -1;
	}
	// a small buffer, so that one callback takes several reads
	char buf[7];
	int n;
	while ((n = fetch_read(cl, buf, sizeof(buf))) > 0)
		got->body.append(buf, static_cast<size_t>(n));
}

std::string quoted(const std::string &text)
{
	return "\"" + text + "\"";
}

// One route of the scripted mirror; FIELDS are JSON members without braces.
std::string route(const std::string &path, const std::string &fields)
{
	return quoted(path) + ": {" + fields + "}";
}

std::string routes(const std::vector<std::string> &entries)
{
	std::string json = "{";
	for (size_t i = 0; i < entries.size(); i++)
		json += (i ? ", " : "") + entries[i];
	return json + "}";
}

const std::string BODY(1234, 'x');

class HttpFetch : public ::testing::Test {
protected:
	static void SetUpTestSuite() { uloop_init(); }
	// The mirror starts in the first case's SetUp, not in SetUpTestSuite:
	// GoogleTest reports every case of a suite whose set-up failed as
	// skipped, and a mirror that cannot start must fail them.
	void SetUp() override
	{
		if (!mirror)
			mirror = new MirrorProcess();
	}
	static void TearDownTestSuite()
	{
		delete mirror;
		mirror = nullptr;
		uloop_done();
	}

	int fetch(const std::string &path, int32_t expected_length = -1)
	{
		got = received{};
		return http_fetch(mirror->url(path).c_str(), read_body, &got, expected_length, nullptr);
	}

	static MirrorProcess *mirror;
	received got;
};

MirrorProcess *HttpFetch::mirror = nullptr;

// A chain /hop<first> .. /hop<last>, each redirecting to the next, the last
// to /final, which answers 200.
std::string redirect_chain(int first, int last)
{
	static const char *const statuses[] = {"301", "302", "307"};
	std::vector<std::string> entries;
	for (int i = first; i <= last; i++) {
		const std::string next = i == last ? "/final" : "/hop" + std::to_string(i + 1);
		entries.push_back(route("/hop" + std::to_string(i),
					"\"status\": " + std::string(statuses[i % 3]) +
						", \"location\": " + quoted(next)));
	}
	entries.push_back(route("/final", "\"body\": \"done\\n\""));
	return routes(entries);
}

TEST_F(HttpFetch, TenRedirectsAreFollowedAndAnEleventhIsNot)
{
	mirror->set_routes(redirect_chain(1, 10));
	EXPECT_EQ(fetch("/hop1"), 0);
	EXPECT_EQ(got.body, "done\n");
	EXPECT_EQ(mirror->paths().back(), "/final");

	mirror->set_routes(redirect_chain(0, 10));
	const size_t before = mirror->paths().size();
	EXPECT_EQ(fetch("/hop0"), FETCH_ERR_TOO_MANY_REDIRECTS);
	EXPECT_EQ(got.body, "");
	const auto paths = mirror->paths();
	ASSERT_EQ(paths.size(), before + 11);
	EXPECT_EQ(paths.back(), "/hop10");
}

TEST_F(HttpFetch, StatusesThatAreNotFollowedEndTheDownload)
{
	struct status_case {
		const char *fields;
		int code;
	};
	const status_case cases[] = {
		{"\"status\": 301", FETCH_ERR_TOO_MANY_REDIRECTS},
		{"\"status\": 302", FETCH_ERR_TOO_MANY_REDIRECTS},
		{"\"status\": 307", FETCH_ERR_TOO_MANY_REDIRECTS},
		{"\"status\": 303, \"location\": \"/final\"", FETCH_ERR_HTTP_STATUS | 303},
		{"\"status\": 308, \"location\": \"/final\"", FETCH_ERR_HTTP_STATUS | 308},
		{"\"status\": 300, \"location\": \"/final\"", FETCH_ERR_HTTP_STATUS | 300},
		{"\"status\": 204", FETCH_ERR_HTTP_STATUS | 204},
		{"\"status\": 404, \"body\": \"no\"", FETCH_ERR_HTTP_STATUS | 404},
		{"\"status\": 500, \"body\": \"no\"", FETCH_ERR_HTTP_STATUS | 500},
		{"\"status\": 599", FETCH_ERR_HTTP_STATUS | 599},
		// numbers that are no HTTP status; with the status flag 2063
		// would read as signal 15, and -1 as every flag at once
		{"\"status\": 2063", FETCH_ERR_INVALID_STATUS},
		{"\"status\": -1", FETCH_ERR_INVALID_STATUS},
		{"\"status\": 600", FETCH_ERR_INVALID_STATUS},
		{"\"status\": 99", FETCH_ERR_INVALID_STATUS},
		{"\"status\": 0", FETCH_ERR_INVALID_STATUS},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.fields);
		mirror->set_routes(routes({route("/start", c.fields), route("/final", "\"body\": \"done\"")}));
		EXPECT_EQ(fetch("/start"), c.code);
		EXPECT_EQ(got.body, "");
		EXPECT_EQ(mirror->paths().back(), "/start");
	}
}

TEST_F(HttpFetch, BodyLengthIsCheckedAgainstWhatWasExpected)
{
	struct length_case {
		const char *what;
		std::string fields;
		int32_t expected_length;
		int code;
	};
	const std::string body = "\"body\": " + quoted(BODY);
	const std::string chunked = body + ", \"chunked\": true, \"piece\": 100";
	const length_case cases[] = {
		{"content-length equal to the body", body, -1, 0},
		{"expected by the caller, body equal", chunked, 1234, 0},
		{"content-length equal to what the caller expects", body, 1234, 0},
		{"body one byte longer than expected", chunked, 1233, FETCH_ERR_SIZE_MISMATCH},
		{"complete body one byte short of expected", chunked, 1235, FETCH_ERR_SIZE_MISMATCH},
		{"content-length one more: the cut is seen first", body + ", \"length\": 1235", -1,
		 FETCH_ERR_CONNECTION_RESET},
		{"no length at all: the end cannot be told from a cut", body + ", \"length\": \"none\"", -1,
		 FETCH_ERR_CONNECTION_RESET},
		{"content-length differs from what the caller expects", body, 1235,
		 FETCH_ERR_SIZE_MISMATCH},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		mirror->set_routes(routes({route("/body", c.fields)}));
		EXPECT_EQ(fetch("/body", c.expected_length), c.code);
		if (c.code == 0)
			EXPECT_EQ(got.body, BODY);
		else
			EXPECT_LE(got.body.size(), BODY.size());
	}
}

TEST_F(HttpFetch, ContentLengthIsUsedOnlyWhenItFitsWhole)
{
	// Chunked, so that the client itself goes by the chunks and only this
	// code reads the header; the caller expects the true length, so a header
	// taken wrongly shows as a mismatch. ("-1" cannot be tried: curl refuses
	// the whole response.)
	struct header_case {
		const char *value;
		int code;
	};
	const header_case cases[] = {
		{"1234", 0},
		{"2147483647", FETCH_ERR_SIZE_MISMATCH},
		{"1233", FETCH_ERR_SIZE_MISMATCH},
		{"2147483648", 0},
		{"12abc", 0},
		{"99999999999999999999999", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.value);
		mirror->set_routes(routes({route(
			"/body", "\"body\": " + quoted(BODY) + ", \"chunked\": true, \"headers\": [[\"Content-Length\", " +
					 quoted(c.value) + "]]")}));
		EXPECT_EQ(fetch("/body", 1234), c.code);
	}
}

TEST_F(HttpFetch, MismatchWithTheExpectedLengthIsDecidedAtTheHeaders)
{
	mirror->set_routes(routes({route("/body", "\"body\": " + quoted(std::string(999, 'y')))}));
	EXPECT_EQ(fetch("/body", 1000), FETCH_ERR_SIZE_MISMATCH);
	mirror->set_routes(routes({route("/body", "\"body\": " + quoted(std::string(1000, 'y')))}));
	EXPECT_EQ(fetch("/body", 1000), 0);
	EXPECT_EQ(got.body, std::string(1000, 'y'));
}

TEST_F(HttpFetch, CounterNeverWrapsPastItsLargestValue)
{
	// As if nearly 2 GiB had been taken already: the next bytes would wrap
	// the counter and no length is expected that could catch it.
	mirror->set_routes(routes({route("/body", "\"body\": " + quoted(BODY) + ", \"chunked\": true")}));
	got = received{};
	got.start_downloaded = INT32_MAX - 100;
	EXPECT_EQ(http_fetch(mirror->url("/body").c_str(), read_body, &got, -1, nullptr),
		  FETCH_ERR_SIZE_MISMATCH);
	EXPECT_LE(got.body.size(), 100u);
}

// A URL on a port that refuses connections: bound, never listened on, and
// kept so until the process ends, so that no server can take it meanwhile.
std::string refusing_port_url()
{
	const int s = socket(AF_INET, SOCK_STREAM, 0);
	EXPECT_GE(s, 0);
	sockaddr_in addr{};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	EXPECT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
	socklen_t len = sizeof(addr);
	EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len), 0);
	return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
}

TEST_F(HttpFetch, ClosedPortFailsToConnect)
{
	const std::string url = refusing_port_url();
	got = received{};
	EXPECT_EQ(http_fetch(url.c_str(), read_body, &got, -1, nullptr), FETCH_ERR_CONNECT);
}

TEST_F(HttpFetch, UnusableUrlFailsToConnect)
{
	got = received{};
	EXPECT_EQ(http_fetch("nowhere", read_body, &got, -1, nullptr), FETCH_ERR_CONNECT);
}

TEST_F(HttpFetch, SignalEndsTheDownload)
{
	mirror->set_routes(routes({route("/stall", "\"stall\": true")}));
	uloop_timeout alarm{};
	alarm.cb = [](uloop_timeout *) { raise(SIGTERM); };
	uloop_timeout_set(&alarm, 100);
	EXPECT_EQ(fetch("/stall"), FETCH_ERR_INTERRUPTED | SIGTERM);
	EXPECT_STREQ(fetch_error_text(FETCH_ERR_INTERRUPTED | SIGTERM), "Interrupted by signal 15");
}

// Time-outs pass SPEED times as fast through the preloaded sped-up clock,
// which shortens the client's own time-out alike.
void speed_up_time(double speed)
{
	setenv("VANTREL_TEST_CLOCK_SPEED", std::to_string(speed).c_str(), 1);
}

void restore_time()
{
	unsetenv("VANTREL_TEST_CLOCK_SPEED");
}

// The time that passes for the test, not for the library: the sped-up
// clock is CLOCK_MONOTONIC's, so this reads another one.
long real_milliseconds()
{
	timespec now{};
	clock_gettime(CLOCK_BOOTTIME, &now);
	return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

class HttpFetchDeadline : public HttpFetch {
protected:
	// 300000 ms become 3000 ms
	static constexpr double SPEED = 100;
	static constexpr long DEADLINE_MSECS = 3000;

	void SetUp() override
	{
		HttpFetch::SetUp();
		speed_up_time(SPEED);
	}
	void TearDown() override { restore_time(); }

	// The result of fetching URL, and in TOOK how long that took.
	int timed_fetch(const std::string &url, long *took)
	{
		const long start = real_milliseconds();
		got = received{};
		const int code = http_fetch(url.c_str(), read_body, &got, -1, nullptr);
		*took = real_milliseconds() - start;
		return code;
	}

	// Fetches with http_fetch's frame far below this one, so that a timer
	// left behind in it is not overwritten by the next run of the loop, and
	// fires in it.
	[[gnu::noinline]] int fetch_deep_down(const std::string &url)
	{
		volatile char room[64 * 1024];
		room[0] = 0;
		long took = 0;
		return timed_fetch(url, &took) + room[0];
	}
};

// The preloaded double of uclient_request (tests/support/refused_request.c)
// refuses every request while this is on.
void refuse_requests(bool on)
{
	if (on)
		setenv("VANTREL_TEST_REFUSE_REQUEST", "1", 1);
	else
		unsetenv("VANTREL_TEST_REFUSE_REQUEST");
}

// How many requests the double has refused so far; -1 when it is not there.
long refused_requests()
{
	const auto *count =
		static_cast<const unsigned long *>(dlsym(RTLD_DEFAULT, "vantrel_test_refused_requests"));
	return count ? static_cast<long>(*count) : -1;
}

// The open file descriptors of this process.
std::vector<std::string> open_descriptors()
{
	std::vector<std::string> found;
	DIR *dir = opendir("/proc/self/fd");
	EXPECT_NE(dir, nullptr);
	if (!dir)
		return found;
	while (const dirent *entry = readdir(dir))
		found.push_back(entry->d_name);
	closedir(dir);
	return found;
}

// A byte every 100 ms, far more often than the client's time-out asks for:
// without the deadline, the 60 bytes would arrive whole after 6 s.
std::string trickle(const std::string &path)
{
	return route(path, "\"body\": " + quoted(std::string(60, 't')) + ", \"piece\": 1, \"piece_delay\": 0.1");
}

TEST_F(HttpFetchDeadline, ATrickleIsCutAtTheDeadline)
{
	mirror->set_routes(routes({trickle("/trickle")}));
	long took = 0;
	EXPECT_EQ(timed_fetch(mirror->url("/trickle"), &took), FETCH_ERR_TIMEOUT);
	EXPECT_GE(took, DEADLINE_MSECS);
	EXPECT_LT(took, DEADLINE_MSECS + 1500);
	// bytes kept coming until the end
	EXPECT_GE(got.body.size(), 10u);
	EXPECT_LT(got.body.size(), 60u);
}

TEST_F(HttpFetchDeadline, RedirectsDoNotRestartTheDeadline)
{
	// 1800 ms of redirects before the trickle begins: a deadline restarted
	// by any of them would end past 4800 ms.
	std::vector<std::string> entries;
	for (int i = 1; i <= 3; i++)
		entries.push_back(route("/hop" + std::to_string(i),
					"\"status\": 302, \"delay\": 0.6, \"location\": " +
						quoted(i == 3 ? "/trickle" : "/hop" + std::to_string(i + 1))));
	entries.push_back(trickle("/trickle"));
	mirror->set_routes(routes(entries));
	long took = 0;
	EXPECT_EQ(timed_fetch(mirror->url("/hop1"), &took), FETCH_ERR_TIMEOUT);
	EXPECT_EQ(mirror->paths().back(), "/trickle");
	EXPECT_FALSE(got.body.empty());
	EXPECT_GE(took, DEADLINE_MSECS);
	EXPECT_LT(took, DEADLINE_MSECS + 1200);
}

TEST_F(HttpFetchDeadline, ABodyThatEndsBeforeTheDeadlineIsWhole)
{
	// 13 pieces 150 ms apart: two thirds of the deadline, twice in a row,
	// so a deadline that outlived the first download would cut the second.
	mirror->set_routes(routes({route("/slow", "\"body\": " + quoted(BODY) +
						      ", \"piece\": 100, \"piece_delay\": 0.15")}));
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		long took = 0;
		EXPECT_EQ(timed_fetch(mirror->url("/slow"), &took), 0);
		EXPECT_EQ(got.body, BODY);
		EXPECT_GT(took, DEADLINE_MSECS / 2);
	}
}

TEST_F(HttpFetchDeadline, ARequestRefusedAfterConnectingEndsTheDownloadAtOnce)
{
	// The client has connected, and nothing will ever come on that
	// connection: waiting on it would last until the deadline.
	mirror->set_routes(routes({route("/body", "\"body\": " + quoted(BODY))}));
	const long refused_before = refused_requests();
	ASSERT_GE(refused_before, 0) << "the double of uclient_request is not preloaded";
	const std::vector<std::string> open_before = open_descriptors();

	refuse_requests(true);
	long took = 0;
	const int code = timed_fetch(mirror->url("/body"), &took);
	refuse_requests(false);

	EXPECT_EQ(code, FETCH_ERR_CONNECT);
	EXPECT_EQ(refused_requests(), refused_before + 1);
	EXPECT_LT(took, DEADLINE_MSECS / 3);
	// the connection went with the client
	EXPECT_EQ(open_descriptors(), open_before);
}

TEST_F(HttpFetchDeadline, NoDeadlineOutlivesItsDownload)
{
	// 300000 ms become 150 ms; the test's own alarm is scaled alike
	speed_up_time(2000);
	mirror->set_routes(routes({route("/body", "\"body\": " + quoted(BODY)), route("/stall", "\"stall\": true")}));
	uloop_timeout alarm{};
	alarm.cb = [](uloop_timeout *) { raise(SIGTERM); };

	struct way_out {
		const char *what;
		std::string url;
		bool refused;
		bool signal;
		int code;
	};
	const way_out cases[] = {
		{"complete", mirror->url("/body"), false, false, 0},
		{"status", mirror->url("/missing"), false, false, FETCH_ERR_HTTP_STATUS | 404},
		// the client connects in uclient_connect, before the loop
		{"connection refused", refusing_port_url(), false, false, FETCH_ERR_CONNECT},
		{"set-up refused after connecting", mirror->url("/body"), true, false, FETCH_ERR_CONNECT},
		{"signal", mirror->url("/stall"), false, true, FETCH_ERR_INTERRUPTED | SIGTERM},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		if (c.signal)
			uloop_timeout_set(&alarm, 60000);
		refuse_requests(c.refused);
		EXPECT_EQ(fetch_deep_down(c.url), c.code);
		refuse_requests(false);
		// A timer left behind would fire in here: it would end the run
		// early, or crash reaching a record that is gone.
		EXPECT_EQ(uloop_run_timeout(400), 0);
		EXPECT_FALSE(uloop_cancelled);
	}
}

} // namespace
