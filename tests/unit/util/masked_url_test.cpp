#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "util/masked_url.h"

namespace {

TEST(MaskedUrl, CredentialsOfTheHostPartStandAsStars)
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
		// the client takes the host part up to the first '/' only
		{"http://mirror.example.org/a@b/v", "http://mirror.example.org/a@b/v"},
		{"http://user:secret@mirror.example.org?a@b/v", "http://***@b/v"},
		// no scheme: the host part starts the text
		{"user:secret@mirror.example.org/v", "***@mirror.example.org/v"},
		{"mirror.example.org/x://user:secret@y", "mirror.example.org/x://user:secret@y"},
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
