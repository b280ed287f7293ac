// Statements, as libuci parses them.
//
// Each line read from the file is parsed in the line buffer (uci_lines.h),
// one statement after another: a statement that ends at a ';' is followed
// by the next one on the same line. A statement's command is the word that
// runs up to the next blank or tab (so "option\n" or "option\r" alone is
// no command), and may be written as its first letter alone. After the
// arguments its command takes, one more argument is read: in strict mode
// anything there fails the statement; in lenient mode it is dropped, and
// the line goes on with the next statement where it ended, so that of
// "option a b c d" the word d is read as a command. A statement that fails
// fails the whole file in strict mode; in lenient mode the rest of its
// line is skipped, together with every line that a quote or a backslash
// in it had read on.
#include "uci_parse.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "uci_lines.h"
#include "uci_names.h"
#include "uci_tree.h"
#include "uci_words.h"

namespace {

struct parse_state {
	uci_package *package;
	bool strict;
	parse_buffer buffer;
	// where option and list statements go: the section the last config
	// statement opened or named
	uci_section *section;
	// sections made so far, which numbers the anonymous ones
	unsigned sections_made;
};

struct release_package {
	void operator()(uci_package *package) const { package_free(package); }
};

// MADE, unless memory ran out making it.
template <typename T>
T *allocated(T *made)
{
	if (!made)
		throw std::bad_alloc();
	return made;
}

owned_text copy_argument(parse_buffer &buffer, size_t at)
{
	return owned_text(allocated(copy_text(&buffer.bytes[at])));
}

} // namespace

// Reads what follows a statement's arguments.
static void end_statement(parse_state &state)
{
	skip_blanks(state.buffer);
	const size_t extra = next_argument(state.buffer, false, argument_kind::text);
	if (state.buffer.bytes[extra] && state.strict)
		fail(state.buffer, "too many arguments");
}

// Moves past the command word, which the read of it has ended with a NUL.
// A command at the very end of the file has no NUL after it to move past,
// and fails with REASON.
static void pass_command(parse_buffer &buffer, const char *reason)
{
	const size_t length = std::strlen(&buffer.bytes[buffer.pos]) + 1;
	if (buffer.pos + length > buffer.filled)
		fail(buffer, reason);
	buffer.pos += length;
}

// libuci's name for an anonymous section: "cfg", the count of sections made
// so far in two or more hex digits, and four of a hash of the type.
static char *anonymous_name(unsigned sections_made, const char *type)
{
	unsigned hash = 5381;
	for (const char *c = type; *c; c++)
		hash = hash * 33 + static_cast<unsigned char>(*c);
	hash &= 0x7fffffff;
	char name[32];
	std::snprintf(name, sizeof name, "cfg%02x%04x", sections_made, hash % (1u << 16));
	return copy_text(name);
}

static void parse_config(parse_state &state)
{
	parse_buffer &buffer = state.buffer;
	pass_command(buffer, "config without name");
	const size_t type_at = next_argument(buffer, true, argument_kind::text);
	if (!is_valid_type(&buffer.bytes[type_at]))
		fail(buffer, "invalid character in type field");
	const size_t name_at = next_argument(buffer, false, argument_kind::name);
	end_statement(state);

	owned_text type = copy_argument(buffer, type_at);
	owned_text name;
	const char *name_text = &buffer.bytes[name_at];
	if (*name_text) {
		if (uci_element *existing = find_element(&state.package->sections, name_text)) {
			uci_section *section = uci_to_section(existing);
			if (std::strcmp(section->type, type.get()) != 0) {
				if (state.strict)
					fail(buffer, "section of different type overwrites prior section with same name");
				section_set_type(section, type);
			}
			state.section = section;
			return;
		}
		name = copy_argument(buffer, name_at);
		state.sections_made++;
	} else {
		state.sections_made++;
		name.reset(allocated(anonymous_name(state.sections_made, type.get())));
	}
	state.section = allocated(section_create(state.package, type, name, !*name_text));
}

// option NAME [VALUE] and list NAME [VALUE].
static void parse_value(parse_state &state, bool is_list)
{
	parse_buffer &buffer = state.buffer;
	if (!state.section)
		fail(buffer, "option/list command found before the first section");
	pass_command(buffer, "option without name");
	const size_t name_at = next_argument(buffer, true, argument_kind::name);
	const size_t value_at = next_argument(buffer, false, argument_kind::text);
	end_statement(state);

	// An option without a value, or with an empty one, changes nothing; a
	// list takes an empty entry.
	owned_text value = copy_argument(buffer, value_at);
	if (!is_list && !*value.get())
		return;
	uci_option *option = nullptr;
	if (uci_element *existing = find_element(&state.section->options, &buffer.bytes[name_at])) {
		option = uci_to_option(existing);
	} else {
		owned_text name = copy_argument(buffer, name_at);
		option = allocated(option_create(state.section, name));
	}
	if (!is_list)
		option_set_string(option, value);
	else if (!option_add_item(option, value))
		throw std::bad_alloc();
}

// The file names the package; the statement only has to be sound.
static void parse_package(parse_state &state)
{
	pass_command(state.buffer, "package without name");
	next_argument(state.buffer, true, argument_kind::package_name);
	end_statement(state);
}

// Each command may also be written as its first letter alone.
static bool is_command(const char *word, const char *command)
{
	return word[0] == command[0] && (word[1] == '\0' || std::strcmp(word + 1, command + 1) == 0);
}

// The statements of the line in the buffer.
static void parse_line(parse_state &state)
{
	parse_buffer &buffer = state.buffer;
	skip_blanks(buffer);
	for (;;) {
		// The command runs from the next character that is no blank or tab
		// to the next one that is, which is overwritten to end it.
		size_t start = buffer.pos;
		while (buffer.bytes[start] == ' ' || buffer.bytes[start] == '\t')
			start++;
		if (!buffer.bytes[start])
			return;
		size_t end = start;
		while (buffer.bytes[end] && buffer.bytes[end] != ' ' && buffer.bytes[end] != '\t')
			end++;
		buffer.bytes[end] = '\0';

		const char *word = &buffer.bytes[start];
		if (word[0] == '#')
			return;
		if (is_command(word, "package"))
			parse_package(state);
		else if (is_command(word, "config"))
			parse_config(state);
		else if (is_command(word, "option"))
			parse_value(state, false);
		else if (is_command(word, "list"))
			parse_value(state, true);
		else
			fail(buffer, "invalid command");
	}
}

static void parse_file(parse_state &state)
{
	parse_buffer &buffer = state.buffer;
	while (!buffer.at_end) {
		buffer.pos = 0;
		read_line(buffer, 0);
		if (!buffer.bytes[0])
			continue;
		try {
			parse_line(state);
		} catch (const parse_error &) {
			if (state.strict)
				throw;
		}
	}
}

static int parse_into(uci_context *ctx, uci_package *package, std::string_view text)
{
	parse_state state{package, (ctx->flags & UCI_FLAG_STRICT) != 0, parse_buffer(text), nullptr, 0};
	try {
		parse_file(state);
		return UCI_OK;
	} catch (const parse_error &error) {
		ctx->pctx = new (std::nothrow) uci_parse_context{error.reason, error.line, error.byte};
		return ctx->pctx ? UCI_ERR_PARSE : UCI_ERR_MEM;
	} catch (const std::bad_alloc &) {
		return UCI_ERR_MEM;
	}
}

static int parse_package_text(uci_context *ctx, const char *name, const char *text, size_t length,
                              uci_package **package)
{
	if (!ctx || !name || (!text && length))
		return UCI_ERR_INVAL;
	if (find_element(&ctx->root, name))
		return UCI_ERR_DUPLICATE;
	std::unique_ptr<uci_package, release_package> loading(package_create(ctx, name));
	if (!loading)
		return UCI_ERR_MEM;
	const int status = parse_into(ctx, loading.get(), std::string_view(text ? text : "", length));
	if (status != UCI_OK)
		return status;
	list_append(&ctx->root, &loading->e.list);
	if (package)
		*package = loading.get();
	loading.release();
	return UCI_OK;
}

void uci_discard_parse_error(uci_context *ctx)
{
	delete ctx->pctx;
	ctx->pctx = nullptr;
}

int uci_parse_buffer(uci_context *ctx, const char *name, const char *text, size_t length,
                     uci_package **package)
{
	if (package)
		*package = nullptr;
	if (ctx)
		uci_discard_parse_error(ctx);
	const int status = parse_package_text(ctx, name, text, length, package);
	if (ctx)
		ctx->err = status;
	return status;
}
