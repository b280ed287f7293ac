/*
 * Gives each test a temporary directory for UCI packages and a context that reads from it.
 * write_package() touches only the files, while section() loads a package into the context on
 * first use. A file rewritten after that goes unnoticed until the context is replaced.
 */
#include "uci_fixture.h"

#include <cstdlib>
#include <fstream>

void UciFixture::SetUp()
{
	// mkdtemp writes the final name over the X's, so this has to be a writable array and not a
	// pointer to a literal.
	char pattern[] = "/tmp/uci-fixture-XXXXXX";
	ASSERT_NE(mkdtemp(pattern), nullptr);
	dir = pattern;
	ctx = uci_alloc_context();
	ASSERT_NE(ctx, nullptr);
	ASSERT_EQ(uci_set_confdir(ctx, dir.c_str()), UCI_OK);
}

void UciFixture::TearDown()
{
	// TearDown runs even when SetUp stopped early, and then there may be no context.
	if (ctx)
		uci_free_context(ctx);
	const std::string command = "rm -rf '" + dir + "'";
	EXPECT_EQ(std::system(command.c_str()), 0);
}

void UciFixture::write_package(const std::string &name, const std::string &text)
{
	std::ofstream out(dir + "/" + name);
	out << text;
	ASSERT_TRUE(out.good());
}

uci_section *UciFixture::section(const char *package, const char *name)
{
	uci_element *found = nullptr;
	uci_package *loaded = nullptr;
	if (uci_lookup_next(ctx, &found, &ctx->root, package) == UCI_OK)
		loaded = uci_to_package(found);
	else if (uci_load(ctx, package, &loaded) != UCI_OK)
		ADD_FAILURE() << "package " << package << " does not load";
	// ADD_FAILURE records the failure without leaving the function, so a failed load arrives here
	// with loaded still null.
	if (!loaded)
		return nullptr;
	if (uci_lookup_next(ctx, &found, &loaded->sections, name) != UCI_OK) {
		ADD_FAILURE() << "package " << package << " has no section " << name;
		return nullptr;
	}
	return uci_to_section(found);
}

int UciFixture::loaded_count(const char *name)
{
	int count = 0;
	uci_element *e;
	uci_foreach_element(&ctx->root, e)
		count += std::string(e->name) == name;
	return count;
}
