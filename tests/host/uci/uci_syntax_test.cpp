// The file syntax, each case loaded once in strict and once in lenient mode.
#include <ostream>
#include <set>
#include <string>

#include "uci_config_dir.h"

namespace {

struct syntax_case {
	const char *label;
	// A string and not a char pointer, because a case may hold NUL bytes and a pointer would lose
	// everything after the first one.
	std::string text;
	// what the strict load gives; null when it must fail
	const char *strict;
	// What the lenient load gives, in the form describe() prints. Each row of the table has one,
	// since a lenient load is expected to drop the bad parts and still succeed.
	const char *lenient;
};

// A case that both modes must load with the same result.
syntax_case sound(const char *label, std::string text, const char *loaded)
{
	return {label, std::move(text), loaded, loaded};
}

// A case that the strict load must reject as a whole, while the lenient load keeps what is left
// after the bad parts.
syntax_case malformed(const char *label, std::string text, const char *lenient)
{
	return {label, std::move(text), nullptr, lenient};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// syntax_case. Without it a failure would print the struct as raw bytes.
void PrintTo(const syntax_case &c, std::ostream *out)
{
	*out << c.label;
}

// A literal's bytes up to its terminator, NUL bytes included.
template <size_t N>
std::string with_nul_bytes(const char (&text)[N])
{
	// N counts the literal's own terminator, so "x\0y" has N = 4 and gives 3 bytes. The explicit
	// length matters, as the constructor without one stops at the first NUL.
	return std::string(text, N - 1);
}

// Expected values stand between quotes without escaping, so x='it's' means the value it's. That
// case reads 'it' as one part, \' as a bare apostrophe and 's' as a third part, and joins them.
// Blanks matter before a semicolon: "option x y ; option z w" sets both x and z, while "option x
// y; option z w" sets x to y and drops the rest of the line. When a section is named twice, its
// options keep their first position: a is set to 1, then 3, and still prints ahead of m and b.
const syntax_case syntax_cases[] = {
	sound("BareWords",
	      "config vantrel settings\n\toption good_signatures 2\n"
	      "\tlist mirror http://a.example/x\n\tlist mirror http://b.example/\n",
	      "vantrel settings{good_signatures='2' mirror=['http://a.example/x','http://b.example/']}"),
	sound("SingleQuotesAreLiteral", "config t s\n option a 'x \"y\" \\z #w'\n",
	      "t s{a='x \"y\" \\z #w'}"),
	sound("BackslashInDoubleQuotesTakesNextCharacter",
	      "config t s\n option a \"say \\\"hi\\\" \\\\ \\x 'q' #w\"\n",
	      "t s{a='say \"hi\" \\ x 'q' #w'}"),
	sound("AdjacentPartsJoin", "config t s\n option a pre'mid dle'\"end\"post\n",
	      "t s{a='premid dleendpost'}"),
	sound("QuotedTypesAndNames", "config 'vantrel' \"settings\"\n option 'good_signatures' \"3\"\n",
	      "vantrel settings{good_signatures='3'}"),
	sound("CommentsAndBlankLines",
	      "# leading\n\n  \t \nconfig t s # after config\n\t# indented\n"
	      " option a b# touching\n option c 'd'#x\n option e \"#f\" # g\n",
	      "t s{a='b' c='d' e='#f'}"),
	sound("PackageLineIgnored", "package vantrel\nconfig t s\n option a 1\n", "t s{a='1'}"),
	sound("CarriageReturnsAndNoFinalNewline", "config t s\r\n option a b\r\n option c d",
	      "t s{a='b' c='d'}"),
	sound("AnonymousSections", "config branch\n option a 1\nconfig branch ''\n option a 2\n",
	      "branch @{a='1'} branch @{a='2'}"),
	sound("OptionReplacesOption", "config t s\n option m a\n option m b\n", "t s{m='b'}"),
	sound("OptionReplacesList", "config t s\n list m a\n list m b\n option m c\n", "t s{m='c'}"),
	sound("ListAfterOptionKeepsOldValueFirst", "config t s\n option m a\n list m b\n list m c\n",
	      "t s{m=['a','b','c']}"),
	sound("EmptyListEntryKept", "config t s\n list m ''\n list m x\n", "t s{m=['','x']}"),
	sound("EmptyOrMissingOptionValueSetsNothing",
	      "config t s\n option a ''\n option b\n option c 1\n option c \"\"\n", "t s{c='1'}"),
	sound("SectionNamedTwiceMerges",
	      "config vantrel settings\n option a 1\n list m x\nconfig other o\n option a 9\n"
	      "config vantrel settings\n option b 2\n list m y\n option a 3\n",
	      "vantrel settings{a='3' m=['x','y'] b='2'} other o{a='9'}"),
	sound("OptionsLandInTheLastSection", "config t one\nconfig t two\n option a 1\n",
	      "t one{} t two{a='1'}"),
	sound("ShellQuotedApostrophe", "config a 's'\noption x 'it'\\''s'\n", "a s{x='it's'}"),
	sound("BackslashOutsideQuotesTakesNextCharacter",
	      "config a 's'\noption x foo\\ bar\noption y \\#not\\;a\\'comment\noption z end\\",
	      "a s{x='foo bar' y='#not;a'comment' z='end'}"),
	sound("QuotesSpanLines",
	      "config a 's'\noption x 'multi\nline'\noption y \"two\n# lines; one value\"\n"
	      "option z 'w'\n",
	      "a s{x='multi\nline' y='two\n# lines; one value' z='w'}"),
	sound("BackslashJoinsLinesInDoubleQuotes", "config a 's'\noption x \"a\\\n b\"\n",
	      "a s{x='a b'}"),
	// The value ends, empty, where the next line starts with a blank; y is
	// one word too many.
	malformed("BackslashBeforeIndentedLineEndsValue", "config a 's'\noption x \\\n  y\n", "a s{}"),
	sound("OneLetterCommands", "p pkg\nc a 's'\no x y\nl z w\nc b 't'\n",
	      "a s{x='y' z=['w']} b t{}"),
	// A line that starts with ';' starts with no command.
	malformed("SemicolonEndsStatement",
	          "config a 's'; option x y ; option z w\n; list l 'm'; option q \"r\";;\n",
	          "a s{x='y' z='w'}"),
	sound("BareWordRunningIntoSemicolonDropsRestOfLine",
	      "config a 's'\noption x y; option z w\noption v 'u'\nconfig b t;option n 1\n",
	      "a s{x='y' v='u'} b t{}"),
	sound("SemicolonInCommentOrQuotes",
	      "config a 's'\noption x y #c; option z w\noption q 'y;z'\n", "a s{x='y' q='y;z'}"),
	// A quote keeps "\r\n"; the backslash before " d" ends z's value empty.
	malformed("CarriageReturnsAroundJoinedLines",
	          "config a 's'\r\noption x 'multi\r\nline'\r\noption y \"a\\\r\n b\"\r\n"
	          "option z \\\r\n d\r\noption w v;\r\noption u t\r\n",
	          "a s{x='multi\r\nline' y='a b' w='v' u='t'}"),

	// The extra word 'y opens a quote that takes the rest of the file.
	malformed("ExtraWords", "config t s extra\n option a b c\n list m x 'y\npackage p q\n",
	          "t s{a='b'}"),
	malformed("RejectedConfigLineLeavesPreviousSection",
	          "config vantrel settings\n option a 1\nconfig t 'bad name'\n option b 2\n",
	          "vantrel settings{a='1' b='2'}"),
	malformed("SectionNameWithDash", "config t s\nconfig t bad-name\n option b 2\n", "t s{b='2'}"),
	malformed("ConfigWithoutType", "config t s\nconfig\n option b 2\n", "t s{b='2'}"),
	malformed("BadSectionType", "config t s\nconfig 'a b' x\n option b 2\n", "t s{b='2'}"),
	malformed("EmptySectionType", "config t s\nconfig '' x\n option b 2\n", "t s{b='2'}"),
	malformed("UnknownCommand",
	          "config t s\n opt a 1\n options c 3\n optionx y\n ox d 4\n option b 2\n",
	          "t s{b='2'}"),
	malformed("OptionBeforeFirstSection", "option a 1\nlist m x\nconfig t s\n option b 2\n",
	          "t s{b='2'}"),
	malformed("BadOptionName", "config t s\n option a.b 1\n option 'a b' 1\n option a-b 1\n option b 2\n",
	          "t s{b='2'}"),
	malformed("EmptyOptionName", "config t s\n option '' 1\n list '' 1\n option b 2\n", "t s{b='2'}"),
	// An open quote runs to the end of the file, taking every later line.
	malformed("UnterminatedSingleQuote", "config t s\n option a 1\n option a 'x\n option b 2\n",
	          "t s{a='1'}"),
	malformed("UnterminatedDoubleQuote", "config t s\n option a 1\n option a \"x\n option b 2\n",
	          "t s{a='1'}"),
	malformed("JoinedDoubleQuoteNeverClosed", "config t s\n option a \"x\\\n option b 2\n", "t s{}"),
	malformed("BackslashJoinsNextLineIntoWord", "config a 's'\noption y c\\\noption z d\n",
	          "a s{y='coption'}"),
	sound("ListWithoutValue", "config t s\n list m\n option b 2\n", "t s{m=[''] b='2'}"),
	malformed("PackageWithoutName", "package\nconfig t s\n", "t s{}"),
	// A NUL byte joins the next line on where it stands.
	malformed("NulByteInWord",
	          with_nul_bytes("config t s\n option a x\0y\n option c 'x\0'\n option b 2 # \0\n"),
	          "t s{a='x'}"),
	malformed("SectionRedeclaredWithOtherType",
	          "config vantrel settings\n option a 1\nconfig other settings\n option b 2\n",
	          "other settings{a='1' b='2'}"),
};

// The directory comes from UciConfigDir, which already derives from ::testing::Test, so only the
// parameter interface is added. TestWithParam would bring in a second Test base.
class UciSyntax : public UciConfigDir, public ::testing::WithParamInterface<syntax_case> {
protected:
	// Loads "pkg", which the caller must have written to dir already, in a context of its own. A
	// null expected means that the load has to fail.
	void check_load(bool strict, const char *expected)
	{
		uci_context *ctx = uci_alloc_context();
		ASSERT_NE(ctx, nullptr);
		ASSERT_EQ(uci_set_confdir(ctx, dir.c_str()), UCI_OK);
		// A new context is strict already, so only the lenient run changes anything, and it clears
		// that one flag and leaves the others alone.
		if (!strict)
			ctx->flags = (enum uci_flags)(ctx->flags & ~UCI_FLAG_STRICT);
		uci_package *pkg = nullptr;
		int status = uci_load(ctx, "pkg", &pkg);
		uci_element *e = nullptr;
		if (!expected) {
			// The exact code matters: a missing or unreadable file also fails to load, and
			// accepting just any error would let a case pass without its text having been parsed.
			EXPECT_EQ(status, UCI_ERR_PARSE);
			EXPECT_EQ(pkg, nullptr);
			// A rejected package must not stay in the context, where a later lookup would find it
			// half loaded.
			EXPECT_EQ(uci_lookup_next(ctx, &e, &ctx->root, "pkg"), UCI_ERR_NOTFOUND);
		} else {
			EXPECT_EQ(status, UCI_OK);
			// Stops here on null, because describe() and the address comparison below both need a
			// real package.
			ASSERT_NE(pkg, nullptr);
			EXPECT_EQ(describe(pkg), expected);
			EXPECT_EQ(uci_lookup_next(ctx, &e, &ctx->root, "pkg"), UCI_OK);
			// The lookup must return the element embedded in the very package that uci_load handed
			// out, not a copy with the same name.
			EXPECT_EQ(e, &pkg->e);
		}
		uci_free_context(ctx);
	}
};

TEST_P(UciSyntax, Strict)
{
	// Each test gets its own fixture and so writes the text anew; the strict and the lenient run
	// of a case share no files or context.
	write("pkg", GetParam().text);
	check_load(true, GetParam().strict);
}

TEST_P(UciSyntax, Lenient)
{
	write("pkg", GetParam().text);
	check_load(false, GetParam().lenient);
}

// Each row runs once per TEST_P, so the first one becomes Files/UciSyntax.Strict/BareWords and
// Files/UciSyntax.Lenient/BareWords.
INSTANTIATE_TEST_SUITE_P(Files, UciSyntax, ::testing::ValuesIn(syntax_cases),
                         [](const ::testing::TestParamInfo<syntax_case> &info) {
	                         // GoogleTest requires these names to be unique and made of letters,
	                         // digits and underscores only, so a new row needs a label that keeps
	                         // to this.
	                         return std::string(info.param.label);
                         });

TEST_F(UciConfigDir, AnonymousSectionsGetDistinctFreshNames)
{
	// The first section takes the name cfg01 for itself; the names made up for the two anonymous
	// ones must differ from it and from each other.
	write("pkg", "config t cfg01\nconfig t\nconfig t\n");
	uci_context *ctx = uci_alloc_context();
	ASSERT_EQ(uci_set_confdir(ctx, dir.c_str()), UCI_OK);
	uci_package *pkg = nullptr;
	ASSERT_EQ(uci_load(ctx, "pkg", &pkg), UCI_OK);

	std::set<std::string> names;
	int anonymous = 0;
	uci_element *e;
	uci_foreach_element(&pkg->sections, e) {
		// Checked first, since building a std::string from a null pointer is undefined.
		ASSERT_NE(e->name, nullptr);
		EXPECT_NE(std::string(e->name), "");
		// insert() reports false in second when the name is already in the set, which is how a
		// duplicate shows up.
		EXPECT_TRUE(names.insert(e->name).second) << e->name;
		// The flag counts as 0 or 1, so the sum is the number of anonymous sections: 0 + 1 + 1 = 2
		// for this file.
		anonymous += uci_to_section(e)->anonymous;
	}
	EXPECT_EQ(names.size(), 3u);
	EXPECT_EQ(anonymous, 2);
	// The generated names are real names: lookup finds them.
	for (const std::string &name : names) {
		EXPECT_EQ(uci_lookup_next(ctx, &e, &pkg->sections, name.c_str()), UCI_OK);
		EXPECT_EQ(e->name, name);
	}
	uci_free_context(ctx);
}

} // namespace
