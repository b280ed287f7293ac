/*
 * Turns names into UCI elements and elements into plain values. The lookups for sections and
 * options share one list search, and the option readers check an option's type before touching its
 * value. Absence comes back as null, which lets callers fall back to another section, while a
 * value of the wrong form can end the process. Resolving the branch and reading the threshold are
 * built on these lookups.
 */
#include "cli/uci_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/config_diagnostics.h"
#include "util/checked_alloc.h"
#include "util/results.h"

namespace {

uci_element *lookup_in(uci_context *ctx, uci_list *children, const char *name)
{
	// Must start as null: uci_lookup_next takes a non-null element as the place to continue from,
	// and null as the start of the list.
	uci_element *found = nullptr;
	if (uci_lookup_next(ctx, &found, children, name) != UCI_OK)
		return nullptr;
	return found;
}

[[noreturn]] void invalid_option(const char *name)
{
	fprintf(stderr, "vantrel-fetch: error: invalid value for option '%s'\n", name);
	exit(RESULT_CONFIG_ERROR);
}

} // namespace

uci_element *lookup_child(uci_context *ctx, uci_package *package, const char *name)
{
	return lookup_in(ctx, &package->sections, name);
}

uci_element *lookup_child(uci_context *ctx, uci_section *section, const char *name)
{
	return lookup_in(ctx, &section->options, name);
}

const char *lookup_string_option(uci_context *ctx, uci_section *section, const char *name)
{
	uci_element *found = lookup_child(ctx, section, name);
	if (!found)
		return nullptr;
	uci_option *option = uci_to_option(found);
	// The string and the list share a union, so reading v.string of a list option would take list
	// pointers for text.
	if (option->type != UCI_TYPE_STRING)
		return nullptr;
	return option->v.string;
}

const char **lookup_list_option(uci_context *ctx, uci_section *section, const char *name,
				size_t *count)
{
	*count = 0;
	uci_element *found = lookup_child(ctx, section, name);
	if (!found)
		return nullptr;
	uci_option *option = uci_to_option(found);
	if (option->type != UCI_TYPE_LIST)
		invalid_option(name);

	// The first pass only counts, so that the array can be allocated at its exact size before the
	// second pass fills it. Only the pointers are copied; the texts stay in the context.
	uci_element *entry;
	size_t entries = 0;
	uci_foreach_element(&option->v.list, entry)
		entries++;

	// allocated also when empty, so the caller always has a block to free
	auto *values = static_cast<const char **>(checked_alloc(entries * sizeof(const char *)));
	size_t i = 0;
	uci_foreach_element(&option->v.list, entry)
		values[i++] = entry->name;
	*count = entries;
	return values;
}

uci_section *resolve_branch(uci_context *ctx)
{
	uci_package *kestrune = nullptr;
	if (uci_element *loaded = lookup_in(ctx, &ctx->root, "kestrune"))
		kestrune = uci_to_package(loaded);
	else if (load_package(ctx, "kestrune", &kestrune) != UCI_OK)
		return nullptr;

	uci_element *settings = lookup_child(ctx, kestrune, "settings");
	if (!settings)
		return nullptr;
	const char *branch_name = lookup_string_option(ctx, uci_to_section(settings), "branch");
	if (!branch_name)
		return nullptr;
	uci_element *branch = lookup_child(ctx, kestrune, branch_name);
	// Sections of all types share one set of names: a branch option of "settings" would find the
	// settings section itself, and the type test is what turns it down.
	if (!branch || strcmp(uci_to_section(branch)->type, "branch") != 0)
		return nullptr;
	return uci_to_section(branch);
}

unsigned long read_threshold(uci_context *ctx, uci_section *section)
{
	const char *text = lookup_string_option(ctx, section, "good_signatures");
	if (!text) {
		fprintf(stderr, "vantrel-fetch: error: unable to load option '%s'\n", "good_signatures");
		exit(RESULT_CONFIG_ERROR);
	}

	// strtoul's own reading stands: leading blanks and a sign pass, and a
	// value out of range becomes ULONG_MAX, which no key count can reach.
	char *end = nullptr;
	const unsigned long threshold = strtoul(text, &end, 0);
	// Base 0 reads "0x10" as 16 and "010" as 8. "3x" stops at the x and is refused; an empty text
	// gives 0 and is refused too.
	if (*end != '\0' || threshold == 0)
		invalid_option("good_signatures");
	return threshold;
}
