// Responses that arrive: how the body ends, in which pieces, at what pace,
// and what header_done shows of them.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "one_shot_server.h"
#include "test_client.h"

namespace {

std::string pattern(size_t len)
{
	std::string text(len, '\0');
	for (size_t i = 0; i < len; i++)
		text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
	return text;
}

TEST_F(UclientTest, TheDataEofFlagTellsWhetherTheBodyIsKnownComplete)
{
	const std::string hundred = pattern(100);
	mirror.set_routes(R"({
		"/length": {"body": ")" + hundred + R"("},
		"/close": {"body": ")" + hundred + R"(", "length": "none"},
		"/chunked": {"body": ")" + hundred + R"(", "chunked": true, "piece": 30},
		"/cut": {"body": ")" + hundred + R"(", "cut": 40},
		"/cut-chunked": {"body": ")" + hundred + R"(", "chunked": true, "piece": 10, "cut": 40},
		"/no-content": {"status": 204, "length": "none"}
	})");
	struct body_case {
		const char *path;
		const char *status;
		size_t body_len;
		// data_eof with the flag set or clear, or the error that ends it
		const char *ending;
	};
	for (const body_case &c : {
		     body_case{"/length", "header 200", 100, "eof 1"},
		     body_case{"/close", "header 200", 100, "eof 0"},
		     body_case{"/chunked", "header 200", 100, "eof 1"},
		     body_case{"/cut", "header 200", 40, "eof 0"},
		     // the real client does not notice this end, and times out
		     body_case{"/cut-chunked", "header 200", 40, "error 2"},
		     body_case{"/no-content", "header 204", 0, "eof 1"},
	     }) {
		SCOPED_TRACE(c.path);
		client_log log;
		fetch(c.path, log);
		std::vector<std::string> expected = {c.status};
		if (c.body_len)
			expected.push_back("read");
		expected.push_back(c.ending);
		EXPECT_EQ(log.events, expected);
		EXPECT_EQ(log.body, hundred.substr(0, c.body_len));
	}
}

TEST_F(UclientTest, HeaderDoneShowsTheStatusAndLowerCasedTrimmedHeaders)
{
	mirror.set_routes(R"({"/gone": {"status": 404, "body": "not found\n",
		"headers": [["X-Mixed-Case", "  padded value  "]]}})");
	client_log log;
	log.end_on_header = true;
	log.look_up = {"content-length", "x-mixed-case", "X-Mixed-Case"};
	fetch("/gone", log);

	// The loop was ended in header_done, so nothing came after it.
	EXPECT_EQ(log.events, std::vector<std::string>{"header 404"});
	EXPECT_EQ(log.headers, (std::map<std::string, std::string>{
				       {"content-length", "10"}, {"x-mixed-case", "padded value"}}));
}

TEST_F(UclientTest, AStatusCurlRefusesIsTheNumberTheRealClientReads)
{
	// curl takes three digits only; the real client converts the word with
	// strtoul into an int, whatever its length or sign.
	struct status_case {
		const char *status;
		const char *seen;
	};
	for (const status_case &c : {
		     status_case{"2063", "header 2063"},
		     status_case{"-1", "header -1"},
		     status_case{"99", "header 99"},
	     }) {
		SCOPED_TRACE(c.status);
		mirror.set_routes(std::string(R"({"/odd": {"body": "ok", "status": )") + c.status + "}}");
		client_log log;
		fetch("/odd", log);
		EXPECT_EQ(log.events, (std::vector<std::string>{c.seen, "eof 0"}));
	}
}

TEST(UclientInterim, AnInterimResponseIsSkippedAndTheRequestCarriesItsHeaders)
{
	ASSERT_EQ(uloop_init(), 0);
	OneShotServer server("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\n"
			     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Final: 1\r\n\r\nok");
	client_log log;
	log.look_up = {"x-interim", "x-final"};
	struct uclient *cl = start_client(server.url("/interim"), log);
	ASSERT_NE(cl, nullptr);
	run_until_ended();
	release_client(cl);
	uloop_done();

	EXPECT_EQ(log.events, (std::vector<std::string>{"header 200", "read", "eof 1"}));
	EXPECT_EQ(log.headers, (std::map<std::string, std::string>{{"x-final", "1"}}));
	EXPECT_EQ(log.body, "ok");
	const std::string request = server.request();
	const std::string request_line = "GET /interim HTTP/1.1\r\n";
	EXPECT_EQ(request.compare(0, request_line.size(), request_line), 0) << request;
	EXPECT_NE(request.find("\r\nUser-Agent: uclient test"), std::string::npos) << request;
}

TEST_F(UclientTest, ABodyInTinyPiecesArrivesWhole)
{
	const std::string body = pattern(3000);
	mirror.set_routes(R"({
		"/plain": {"body": ")" + body + R"(", "piece": 7},
		"/chunked": {"body": ")" + body + R"(", "piece": 7, "chunked": true}
	})");
	for (const char *path : {"/plain", "/chunked"}) {
		SCOPED_TRACE(path);
		client_log log;
		fetch(path, log);
		EXPECT_EQ(log.body, body);
		EXPECT_TRUE(log.data_eof);
	}
}

TEST_F(UclientTest, AReaderThatTakesLittleAtATimeIsAskedAgainUntilItHasAll)
{
	const std::string body = pattern(20000);
	mirror.set_routes(R"({"/body": {"body": ")" + body + R"("}})");
	client_log log;
	log.take_per_call = 1000;
	fetch("/body", log);
	EXPECT_EQ(log.body.size(), body.size());
	EXPECT_EQ(log.body, body);
	EXPECT_EQ(log.events.back(), "eof 1");
}

struct held_reader {
	struct uloop_timeout timeout;
	struct uclient *cl;
	client_log *log;
	size_t held_bytes;
};

void release_held_reader(struct uloop_timeout *t)
{
	held_reader *h = reinterpret_cast<held_reader *>(t);
	h->log->take_per_call = static_cast<size_t>(-1);
	h->held_bytes = drain(h->cl, *h->log);
}

TEST_F(UclientTest, AReaderThatFallsBehindPausesTheTransferInsteadOfBuffering)
{
	const size_t size = 4 * 1024 * 1024;
	const std::string body = pattern(size);
	char path[] = "/tmp/uclient-body-XXXXXX";
	const int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
	close(fd);
	mirror.set_routes(std::string(R"({"/large": {"body_file": ")") + path + R"("}})");

	// The reader takes nothing for 300 ms, long enough for the server to
	// have sent the whole body, then takes everything at once.
	client_log log;
	log.take_per_call = 0;
	struct uclient *cl = start_client(mirror.url("/large"), log);
	ASSERT_NE(cl, nullptr);
	held_reader held = {{release_held_reader, false, 0}, cl, &log, 0};
	uloop_timeout_set(&held.timeout, 300);
	run_until_ended();
	release_client(cl);
	unlink(path);

	// Bounded: 64 KiB and one 16 KiB delivery of curl's, with room to spare,
	// where an unbounded buffer would hold most of the body.
	EXPECT_GT(held.held_bytes, 0u);
	EXPECT_LE(held.held_bytes, 128u * 1024);
	EXPECT_EQ(log.body.size(), size);
	EXPECT_TRUE(log.body == body);
	EXPECT_TRUE(log.data_eof);
}

} // namespace
