#include "uci_parse.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "uci_names.h"
#include "uci_tree.h"
#include "uci_words.h"

namespace {

struct parse_state {
	uci_package *package;
	bool strict;
	// where option and list statements go: the last section a config statement opened
	uci_section *section;
	unsigned anonymous_count;
};

enum class statement_result { done, malformed, out_of_memory };

// The words of a statement that the parser reads; the command's own grammar
// decides how many.
struct statement_words {
	word_cursor &cursor;
	statement_result failure;

	// Reads the next word: false when there is none (FAILURE stays done)
	// or it cannot be read (FAILURE says why).
	bool next(owned_text &word)
	{
		switch (read_word(cursor, word)) {
		case word_status::found:
			return true;
		case word_status::end_of_statement:
			return false;
		case word_status::malformed:
			failure = statement_result::malformed;
			return false;
		case word_status::out_of_memory:
			failure = statement_result::out_of_memory;
			return false;
		}
		return false;
	}

	// What a statement whose required word could not be read amounts to.
	statement_result missing_word() const
	{
		return failure == statement_result::done ? statement_result::malformed : failure;
	}
};

struct release_package {
	void operator()(uci_package *package) const { package_free(package); }
};

} // namespace

// A fresh name for an anonymous section: "cfg" and a counter in hex, past
// any name the package already uses.
static char *anonymous_name(parse_state &state)
{
	char name[3 + 2 * sizeof(unsigned) + 1];
	do {
		state.anonymous_count++;
		std::snprintf(name, sizeof name, "cfg%02x", state.anonymous_count);
	} while (find_element(&state.package->sections, name));
	return copy_text(name);
}

static statement_result parse_config(parse_state &state, statement_words &words)
{
	owned_text type;
	if (!words.next(type))
		return words.missing_word();
	if (!is_valid_type(type.get()))
		return statement_result::malformed;

	owned_text name;
	bool named = words.next(name);
	if (words.failure != statement_result::done)
		return words.failure;
	if (named && !*name.get())
		named = false;
	if (named && !is_valid_name(name.get()))
		return statement_result::malformed;
	if (state.strict && !at_end_of_statement(words.cursor))
		return statement_result::malformed;

	if (named) {
		uci_element *existing = find_element(&state.package->sections, name.get());
		if (existing) {
			uci_section *section = uci_to_section(existing);
			if (std::strcmp(section->type, type.get()) != 0) {
				// A declaration of another type takes the section over,
				// which strict mode treats as a mistake in the file.
				if (state.strict)
					return statement_result::malformed;
				std::free(section->type);
				section->type = type.release();
			}
			state.section = section;
			return statement_result::done;
		}
	} else {
		name.reset(anonymous_name(state));
		if (!name)
			return statement_result::out_of_memory;
	}
	uci_section *section = section_create(state.package, type, name, !named);
	if (!section)
		return statement_result::out_of_memory;
	state.section = section;
	return statement_result::done;
}

// option NAME [VALUE] and list NAME VALUE.
static statement_result parse_value(parse_state &state, statement_words &words, bool is_list)
{
	if (!state.section)
		return statement_result::malformed;
	owned_text name;
	if (!words.next(name))
		return words.missing_word();
	if (!is_valid_name(name.get()))
		return statement_result::malformed;
	owned_text value;
	bool has_value = words.next(value);
	if (words.failure != statement_result::done)
		return words.failure;
	if (is_list && !has_value)
		return statement_result::malformed;
	if (state.strict && !at_end_of_statement(words.cursor))
		return statement_result::malformed;

	// An option without a value, or with an empty one, sets nothing; an
	// empty list entry is kept.
	if (!is_list && (!has_value || !*value.get()))
		return statement_result::done;

	uci_option *option = nullptr;
	if (uci_element *existing = find_element(&state.section->options, name.get()))
		option = uci_to_option(existing);
	else if (!(option = option_create(state.section, name)))
		return statement_result::out_of_memory;

	if (!is_list) {
		option_set_string(option, value);
		return statement_result::done;
	}
	return option_add_item(option, value) ? statement_result::done : statement_result::out_of_memory;
}

// Each command may also be written as its first letter alone.
static bool is_command(const char *word, const char *command)
{
	return (word[0] == command[0] && word[1] == '\0') || std::strcmp(word, command) == 0;
}

// One statement; an empty one, like a blank line, does nothing.
static statement_result parse_statement(parse_state &state, word_cursor &cursor)
{
	statement_words words{cursor, statement_result::done};
	owned_text command;
	if (!words.next(command))
		return words.failure;

	if (is_command(command.get(), "config"))
		return parse_config(state, words);
	if (is_command(command.get(), "option"))
		return parse_value(state, words, false);
	if (is_command(command.get(), "list"))
		return parse_value(state, words, true);
	if (is_command(command.get(), "package")) {
		// The package is named by the file; the statement only has to be sound.
		owned_text name;
		if (!words.next(name))
			return words.missing_word();
		if (state.strict && !at_end_of_statement(words.cursor))
			return statement_result::malformed;
		return statement_result::done;
	}
	return statement_result::malformed;
}

int uci_parse_buffer(uci_context *ctx, const char *name, const char *text, size_t length,
                     uci_package **package)
{
	if (package)
		*package = nullptr;
	if (!ctx || !name || (!text && length))
		return UCI_ERR_INVAL;
	if (find_element(&ctx->root, name))
		return UCI_ERR_DUPLICATE;

	std::unique_ptr<uci_package, release_package> loading(package_create(ctx, name));
	if (!loading)
		return UCI_ERR_MEM;
	parse_state state{loading.get(), (ctx->flags & UCI_FLAG_STRICT) != 0, nullptr, 0};

	word_cursor cursor{std::string_view(text ? text : "", length), 0, false};
	while (cursor.position < cursor.text.size()) {
		statement_result result = parse_statement(state, cursor);
		if (result == statement_result::out_of_memory || (result == statement_result::malformed && state.strict))
			return result == statement_result::malformed ? UCI_ERR_PARSE : UCI_ERR_MEM;
		next_statement(cursor);
	}

	list_append(&ctx->root, &loading->e.list);
	if (package)
		*package = loading.get();
	loading.release();
	return UCI_OK;
}
