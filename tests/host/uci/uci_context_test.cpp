// Contexts, the configuration directory, loading and lookup.
#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "uci_config_dir.h"

namespace {

// Sets or clears UCI_CONFIG_DIR for one test and puts the old value back.
class UciEnvironment : public UciConfigDir {
protected:
	void SetUp() override
	{
		UciConfigDir::SetUp();
		// The value is copied into a string because the pointer getenv returns may stop being
		// valid once a test calls setenv or unsetenv.
		if (const char *old = std::getenv("UCI_CONFIG_DIR"))
			saved = old;
	}

	// GoogleTest runs this even when an ASSERT has left the test body early, so a failed test does
	// not hand its own directory on to the next one.
	void TearDown() override
	{
		if (saved)
			setenv("UCI_CONFIG_DIR", saved->c_str(), 1);
		else
			unsetenv("UCI_CONFIG_DIR");
		UciConfigDir::TearDown();
	}

	// Empty means the variable was not set at all, which is different from being set to an empty
	// string; TearDown chooses between setenv and unsetenv by it.
	std::optional<std::string> saved;
};

TEST_F(UciEnvironment, NewContextIsStrictAndTakesConfdirFromEnvironment)
{
	// This has to come before uci_alloc_context, since the test sets no directory on the context
	// itself and expects confdir to be filled in on return.
	setenv("UCI_CONFIG_DIR", dir.c_str(), 1);
	write("vantrel", "config vantrel settings\n option good_signatures 1\n");
	uci_context *ctx = uci_alloc_context();
	ASSERT_NE(ctx, nullptr);
	EXPECT_TRUE(ctx->flags & UCI_FLAG_STRICT);
	EXPECT_EQ(std::string(ctx->confdir), dir);
	uci_package *pkg = nullptr;
	ASSERT_EQ(uci_load(ctx, "vantrel", &pkg), UCI_OK);
	EXPECT_EQ(describe(pkg), "vantrel settings{good_signatures='1'}");
	uci_free_context(ctx);
}

TEST_F(UciEnvironment, UnsetOrEmptyEnvironmentGivesCompiledDefault)
{
	// The null pointer stands for an unset variable and "" for one that is set but empty. The cast
	// gives both entries one type, without which the braced list would not compile.
	for (const char *value : {static_cast<const char *>(nullptr), ""}) {
		if (value)
			setenv("UCI_CONFIG_DIR", value, 1);
		else
			unsetenv("UCI_CONFIG_DIR");
		uci_context *ctx = uci_alloc_context();
		ASSERT_NE(ctx, nullptr);
		EXPECT_EQ(std::string(ctx->confdir), DEFAULT_CONFDIR);
		uci_free_context(ctx);
	}
}

TEST_F(UciConfigDir, SetConfdirRedirectsLoads)
{
	write("vantrel", "config vantrel settings\n");
	uci_context *ctx = uci_alloc_context();
	ASSERT_NE(ctx, nullptr);
	// Nothing creates this directory, yet setting it succeeds; only the load fails. The same
	// context must then load normally once it points at dir.
	ASSERT_EQ(uci_set_confdir(ctx, (dir + "/nowhere").c_str()), UCI_OK);
	uci_package *pkg = nullptr;
	EXPECT_NE(uci_load(ctx, "vantrel", &pkg), UCI_OK);
	ASSERT_EQ(uci_set_confdir(ctx, dir.c_str()), UCI_OK);
	EXPECT_EQ(std::string(ctx->confdir), dir);
	EXPECT_EQ(uci_load(ctx, "vantrel", &pkg), UCI_OK);
	// An empty path is refused, and the directory set before it stays in force.
	EXPECT_NE(uci_set_confdir(ctx, ""), UCI_OK);
	EXPECT_EQ(std::string(ctx->confdir), dir);
	uci_free_context(ctx);
}

TEST_F(UciConfigDir, LoadFailsWithoutAReadableFile)
{
	// This file lies one level above the confdir set below, so "../elsewhere" leads to a real,
	// well-formed file and its load has to fail because of the name, not because nothing is there.
	write("elsewhere", "config t s\n");
	ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
	uci_context *ctx = uci_alloc_context();
	ASSERT_EQ(uci_set_confdir(ctx, (dir + "/folder").c_str()), UCI_OK);
	ASSERT_EQ(mkdir((dir + "/folder/sub").c_str(), 0700), 0);

	// absent, a directory, and names that would reach outside confdir
	for (const char *name : {"vantrel", "sub", "../elsewhere", "", "."}) {
		// Starts as a non-null address that is never dereferenced, so the null check below proves
		// that a failed load overwrites the pointer.
		uci_package *pkg = reinterpret_cast<uci_package *>(ctx);
		EXPECT_NE(uci_load(ctx, name, &pkg), UCI_OK) << name;
		EXPECT_EQ(pkg, nullptr) << name;
	}
	EXPECT_EQ(uci_load(ctx, "vantrel", nullptr), UCI_ERR_NOTFOUND);
	// A list head that points to itself is an empty list: none of the failed loads left a package
	// behind.
	EXPECT_EQ(ctx->root.next, &ctx->root);
	uci_free_context(ctx);
}

// The lookups vantrel-fetch makes, on packages, sections and options.
TEST_F(UciConfigDir, LookupNextMatchesNamesExactly)
{
	write("vantrel", "config vantrel settings\n list mirror http://a/\n list mirror http://b/\n"
	                 " option good_signatures 2\nconfig vantrel settings2\n");
	write("kestrune", "config kestrune settings\n option branch stable\n"
	                  "config branch stable\n list pubkey k1\n");
	uci_context *ctx = uci_alloc_context();
	ASSERT_EQ(uci_set_confdir(ctx, dir.c_str()), UCI_OK);
	// Masking an enum yields an integer, which C++ does not convert back by itself, hence the
	// cast.
	ctx->flags = (enum uci_flags)(ctx->flags & ~UCI_FLAG_STRICT);
	uci_package *pkg = nullptr;
	ASSERT_EQ(uci_load(ctx, "vantrel", &pkg), UCI_OK);

	uci_element *e = nullptr;
	EXPECT_EQ(uci_lookup_next(ctx, &e, &ctx->root, "kestrune"), UCI_ERR_NOTFOUND);
	ASSERT_EQ(uci_lookup_next(ctx, &e, &pkg->sections, "settings"), UCI_OK);
	uci_section *settings = uci_to_section(e);
	EXPECT_EQ(std::string(settings->type), "vantrel");
	EXPECT_FALSE(settings->anonymous);
	for (const char *absent : {"setting", "Settings", "settings ", "settings23", ""})
		EXPECT_EQ(uci_lookup_next(ctx, &e, &pkg->sections, absent), UCI_ERR_NOTFOUND) << absent;

	ASSERT_EQ(uci_lookup_next(ctx, &e, &settings->options, "mirror"), UCI_OK);
	uci_option *mirror = uci_to_option(e);
	// Has to stop the test on a mismatch: v is a union, and walking v.list on a string option
	// would treat a character pointer as list links.
	ASSERT_EQ(mirror->type, UCI_TYPE_LIST);
	std::string mirrors;
	uci_element *item;
	uci_foreach_element(&mirror->v.list, item)
		mirrors += std::string(item->name) + ";";
	EXPECT_EQ(mirrors, "http://a/;http://b/;");
	ASSERT_EQ(uci_lookup_next(ctx, &e, &settings->options, "good_signatures"), UCI_OK);
	EXPECT_EQ(uci_to_option(e)->type, UCI_TYPE_STRING);
	EXPECT_EQ(std::string(uci_to_option(e)->v.string), "2");
	EXPECT_EQ(uci_lookup_next(ctx, &e, &settings->options, "pubkey"), UCI_ERR_NOTFOUND);

	// A second package joins the first in ctx->root; loading one twice fails.
	uci_package *kestrune = nullptr;
	ASSERT_EQ(uci_load(ctx, "kestrune", &kestrune), UCI_OK);
	ASSERT_EQ(uci_lookup_next(ctx, &e, &ctx->root, "kestrune"), UCI_OK);
	EXPECT_EQ(uci_to_package(e), kestrune);
	ASSERT_EQ(uci_lookup_next(ctx, &e, &ctx->root, "vantrel"), UCI_OK);
	EXPECT_EQ(uci_to_package(e), pkg);
	EXPECT_EQ(uci_load(ctx, "vantrel", nullptr), UCI_ERR_DUPLICATE);
	// Counting two shows that the refused second load of vantrel added nothing to the root list.
	int packages = 0;
	uci_foreach_element(&ctx->root, e)
		packages++;
	EXPECT_EQ(packages, 2);
	ASSERT_EQ(uci_lookup_next(ctx, &e, &kestrune->sections, "stable"), UCI_OK);
	EXPECT_EQ(std::string(uci_to_section(e)->type), "branch");
	uci_free_context(ctx);
}

TEST_F(UciConfigDir, LongLinesAndManyEntriesLoadWhole)
{
	std::string value(1 << 20, 'v');
	// Where char is signed this byte is -1, the same number as EOF, so a reader that mixes the two
	// up would stop in the middle of the value.
	value[12345] = '\xff';
	std::string text = "config t s\n option big '" + value + "'\n";
	for (int i = 0; i < 5000; i++)
		text += " list m e" + std::to_string(i) + "\n";
	write("pkg", text);
	uci_context *ctx = uci_alloc_context();
	ASSERT_EQ(uci_set_confdir(ctx, dir.c_str()), UCI_OK);
	uci_package *pkg = nullptr;
	ASSERT_EQ(uci_load(ctx, "pkg", &pkg), UCI_OK);
	uci_element *e;
	// e is still uninitialised here, so the lookup may only write through it and must not take it
	// as the place to continue from.
	ASSERT_EQ(uci_lookup_next(ctx, &e, &pkg->sections, "s"), UCI_OK);
	uci_section *section = uci_to_section(e);
	ASSERT_EQ(uci_lookup_next(ctx, &e, &section->options, "big"), UCI_OK);
	EXPECT_EQ(std::string(uci_to_option(e)->v.string), value);
	ASSERT_EQ(uci_lookup_next(ctx, &e, &section->options, "m"), UCI_OK);
	int entries = 0;
	uci_element *item;
	// The index advances inside the expectation, so entry 0 must be e0, entry 1 e1 and so on in
	// file order. The count after the loop catches a list that ends early, which the loop alone
	// would accept.
	uci_foreach_element(&uci_to_option(e)->v.list, item)
		EXPECT_EQ(std::string(item->name), "e" + std::to_string(entries++));
	EXPECT_EQ(entries, 5000);
	uci_free_context(ctx);
}

} // namespace
