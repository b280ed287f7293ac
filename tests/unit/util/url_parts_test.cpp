#include <gtest/gtest.h>

#include <string>

#include "util/url_parts.h"

namespace {

// Credentials go only where same_origin says yes, so every way of writing
// the same place must agree and every other place must not.
TEST(SameOrigin, SchemeHostAndPortDecide)
{
	struct origin_case {
		const char *a;
		const char *b;
		bool same;
	};
	const origin_case cases[] = {
		{"http://h.example/a", "http://h.example/b?x", true},
		{"http://h.example/a", "http://h.example:80/b", true},
		{"https://h.example/a", "https://h.example:443", true},
		{"http://Mirror.Example.ORG/a", "http://mirror.example.org/a", true},
		{"http://[::1]:8080/a", "http://[::1]:8080/b", true},
		{"http://h.example:8080/a", "http://h.example:8081/a", false},
		{"https://h.example/a", "http://h.example/a", false},
		{"http://h.example:443/a", "https://h.example/a", false},
		{"http://h.example/a", "http://h.example.evil/a", false},
		{"http://h.example/a", "http://h.exampl/a", false},
		{"http://[::1]/a", "http://[::2]/a", false},
		// what the client cannot read is no origin at all
		{"HTTP://h.example/a", "http://h.example/a", false},
		{"ftp://h.example/a", "ftp://h.example/a", false},
		{"http://[::1/a", "http://[::1/a", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " / " + c.b);
		EXPECT_EQ(same_origin(c.a, c.b), c.same);
		EXPECT_EQ(same_origin(c.b, c.a), c.same);
	}
}

TEST(ReadUrlParts, UserInformationEndsAtTheLastAtOfTheAuthority)
{
	const char url[] = "https://a@b:c@mirror.example:8443/p@q";
	url_parts parts;
	ASSERT_TRUE(read_url_parts(url, &parts));
	EXPECT_TRUE(parts.https);
	EXPECT_EQ(std::string(parts.authority, parts.userinfo_end), "a@b:c");
	EXPECT_EQ(std::string(parts.host, parts.host_length), "mirror.example");
	EXPECT_EQ(std::string(parts.port, parts.port_length), "8443");
	EXPECT_STREQ(parts.path, "/p@q");
}

} // namespace
