// uclient_http_redirect: which responses it follows and where to.
#include <string>
#include <vector>

#include "test_client.h"

namespace {

// As the real client reads a Location: a URL of its own only with "://" and
// a lower-case http:// or https://; a path from "/"; anything else appended
// to the request's path as if that were a directory, dot segments sent as
// they are.
TEST_F(UclientTest, RedirectFollowsOnly301302And307WithAUsableLocation)
{
	const std::string absolute = mirror.url("/dir/target");
	const std::string upper_case = "HTTP" + absolute.substr(4);
	mirror.set_routes(R"({
		"/dir/target": {"body": "arrived"},
		"/dir/moved/target": {"body": "arrived"},
		"/dir/sub/moved/../target": {"body": "arrived"},
		"/dir/moved": {"status": 301, "location": "target"},
		"/dir/sub/moved": {"status": 301, "location": "../target"},
		"/found": {"status": 302, "location": ")" + absolute + R"("},
		"/dir/temporary": {"status": 307, "location": "/dir/target"},
		"/dir/see-other": {"status": 303, "location": "target"},
		"/dir/permanent": {"status": 308, "location": "target"},
		"/nowhere": {"status": 301},
		"/ftp": {"status": 301, "location": "ftp://127.0.0.1/dir/target"},
		"/upper": {"status": 301, "location": ")" + upper_case + R"("},
		"/mail": {"status": 302, "location": "mailto:someone@example.org"}
	})");
	struct redirect_case {
		const char *path;
		std::vector<int> results;
		std::vector<std::string> events;
		// the request that follows, if any
		const char *next;
	};
	const std::vector<std::string> followed = {"header 200", "read", "eof 1"};
	for (const redirect_case &c : {
		     redirect_case{"/dir/moved", {1, 0}, {"header 301", "header 200", "read", "eof 1"},
				   "/dir/moved/target"},
		     redirect_case{"/dir/sub/moved", {1, 0}, {"header 301", "header 200", "read", "eof 1"},
				   "/dir/sub/moved/../target"},
		     redirect_case{"/found", {1, 0}, {"header 302", "header 200", "read", "eof 1"}, "/dir/target"},
		     redirect_case{"/dir/temporary", {1, 0}, {"header 307", "header 200", "read", "eof 1"},
				   "/dir/target"},
		     redirect_case{"/dir/see-other", {0}, {"header 303"}, nullptr},
		     redirect_case{"/dir/permanent", {0}, {"header 308"}, nullptr},
		     redirect_case{"/nowhere", {0}, {"header 301"}, nullptr},
		     redirect_case{"/ftp", {0}, {"header 301"}, nullptr},
		     redirect_case{"/upper", {0}, {"header 301"}, nullptr},
		     // no "://": a path like any other
		     redirect_case{"/mail", {1, 0}, {"header 302", "header 404", "read", "eof 1"},
				   "/mail/mailto:someone@example.org"},
	     }) {
		SCOPED_TRACE(c.path);
		const size_t requests_before = mirror.paths().size();
		client_log log;
		log.follow_redirects = true;
		// A response that is not followed ends the fetch, as in the product.
		log.end_on_header = c.results.size() == 1;
		fetch(c.path, log);

		EXPECT_EQ(log.redirect_results, c.results);
		EXPECT_EQ(log.events, c.events);
		std::vector<std::string> requested = mirror.paths();
		requested.erase(requested.begin(), requested.begin() + static_cast<long>(requests_before));
		std::vector<std::string> expected = {c.path};
		if (c.next)
			expected.push_back(c.next);
		if (c.events.size() > 1 && c.events[1] == "header 200") {
			EXPECT_EQ(log.body, "arrived");
		}
		EXPECT_EQ(requested, expected);
	}
}

TEST_F(UclientTest, ARedirectToAnUnreachableServerFailsAtOnce)
{
	// The real client connects inside uclient_http_redirect.
	expect_redirect_refused("http://127.0.0.1:" + std::to_string(refusing_port()) + "/x");
}

TEST_F(UclientTest, ARedirectChainIsFollowedHopByHop)
{
	mirror.set_routes(R"({
		"/a": {"status": 302, "location": "/b"},
		"/b": {"status": 307, "location": "/c"},
		"/c": {"status": 301, "location": "/end"},
		"/end": {"body": "done", "length": "none"}
	})");
	client_log log;
	log.follow_redirects = true;
	fetch("/a", log);
	EXPECT_EQ(log.redirect_results, (std::vector<int>{1, 1, 1, 0}));
	EXPECT_EQ(mirror.paths(), (std::vector<std::string>{"/a", "/b", "/c", "/end"}));
	EXPECT_EQ(log.body, "done");
	EXPECT_EQ(log.events.back(), "eof 0");
}

} // namespace
