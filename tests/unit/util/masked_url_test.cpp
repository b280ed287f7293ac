#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "util/masked_url.h"

namespace {

TEST(MaskedUrl, EverythingBeforeTheLastAtStandsAsStars)
{
	struct url_case {
		const char *url;
		const char *shown;
	};
	const url_case cases[] = {
		{"http://user:secret@mirror.example.org/v/vantrel.manifest",
		 "http://***@mirror.example.org/v/vantrel.manifest"},
		{"https://user@mirror.example.org:8443/v", "https://***@mirror.example.org:8443/v"},
		{"http://:secret@mirror.example.org", "http://***@mirror.example.org"},
		// an '@' in the password, or one typed twice: the last one ends them
		{"http://user:p@ss@mirror.example.org/v", "http://***@mirror.example.org/v"},
		{"http://@mirror.example.org/v", "http://***@mirror.example.org/v"},
		// written wrongly, or with a '/' in the password
		{"http:/user:secret@mirror.example.org/v", "http:/***@mirror.example.org/v"},
		{"http:user:secret@mirror.example.org/v", "***@mirror.example.org/v"},
		{"//user:secret@mirror.example.org/v", "//***@mirror.example.org/v"},
		{"http://user:se/cret@mirror.example.org/v", "http://***@mirror.example.org/v"},
		{"http:///user:secret@mirror.example.org", "http:///***@mirror.example.org"},
		{"user:secret@mirror.example.org/v", "***@mirror.example.org/v"},
		{"mirror.example.org/x://user:secret@y", "***@y"},
		// an '@' in the path cannot be told from one in a password
		{"http://mirror.example.org/a@b/v", "http://***@b/v"},
		{"http://user:secret@mirror.example.org?a@b/v", "http://***@b/v"},
		{"http://mirror.example.org/v", "http://mirror.example.org/v"},
		{"http://[::1]:8080/v", "http://[::1]:8080/v"},
		{"", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.url);
		char *shown = masked_url(c.url);
		EXPECT_STREQ(shown, c.shown);
		free(shown);
	}
}

} // namespace
