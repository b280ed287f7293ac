#include "uci_words.h"

#include "uci_names.h"

void fail(const parse_buffer &buffer, const char *reason)
{
	throw parse_error{reason, buffer.line, buffer.pos};
}

// isspace in the C locale
bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_blanks(parse_buffer &buffer)
{
	while (buffer.bytes[buffer.pos] && is_blank(buffer.bytes[buffer.pos]))
		buffer.pos++;
}

namespace {

// An argument's text as it is written down: at TARGET, which never passes
// the read position.
struct argument_text {
	parse_buffer &buffer;
	size_t target;

	void take()
	{
		buffer.bytes[target++] = buffer.bytes[buffer.pos++];
	}

	// Moves past the backslash at the read position. One that ends the
	// line reads the next line in its place and gives false; otherwise the
	// character after it is to be taken as it is.
	bool passed_backslash()
	{
		const char *at = &buffer.bytes[++buffer.pos];
		if (at[0] == '\0' || at[0] == '\n' || (at[0] == '\r' && at[1] == '\n' && at[2] == '\0')) {
			read_line(buffer, buffer.pos);
			return false;
		}
		return true;
	}

	// At the end of a line inside a quote: reads the next one on.
	void read_on(const char *unterminated)
	{
		read_line(buffer, buffer.pos);
		if (!buffer.bytes[buffer.pos])
			fail(buffer, unterminated);
	}

	void single_quoted()
	{
		buffer.pos++;
		for (;;) {
			const char c = buffer.bytes[buffer.pos];
			if (c == '\'') {
				buffer.pos++;
				return;
			}
			if (c == '\0')
				read_on("EOF with unterminated '");
			else
				take();
		}
	}

	void double_quoted()
	{
		buffer.pos++;
		for (;;) {
			const char c = buffer.bytes[buffer.pos];
			if (c == '"') {
				buffer.pos++;
				return;
			}
			if (c == '\0')
				read_on("EOF with unterminated \"");
			else if (c != '\\' || passed_backslash())
				take();
		}
	}

	// Reads up to the end of the argument, then moves past the blank that
	// ended it, and terminates the text.
	void read()
	{
		bool statement_goes_on = true;
		do {
			const char c = buffer.bytes[buffer.pos];
			if (c == '\'') {
				single_quoted();
			} else if (c == '"') {
				double_quoted();
			} else if (c == '#') {
				buffer.bytes[buffer.pos] = '\0';
				break;
			} else if (c == '\0') {
				break;
			} else if (c == ';') {
				statement_goes_on = false;
				break;
			} else if (c != '\\' || passed_backslash()) {
				take();
			}
		} while (buffer.bytes[buffer.pos] && !is_blank(buffer.bytes[buffer.pos]));
		if (buffer.bytes[buffer.pos] && statement_goes_on)
			buffer.pos++;
		buffer.bytes[target] = '\0';
	}
};

} // namespace

size_t next_argument(parse_buffer &buffer, bool required, argument_kind kind)
{
	skip_blanks(buffer);
	const size_t start = buffer.pos;
	if (buffer.bytes[start] == ';') {
		buffer.bytes[start] = '\0';
		buffer.pos++;
	} else {
		argument_text{buffer, start}.read();
	}
	const char *text = &buffer.bytes[start];
	if (!*text) {
		if (required)
			fail(buffer, "insufficient arguments");
		return start;
	}
	if ((kind == argument_kind::name && !is_valid_name(text)) ||
	    (kind == argument_kind::package_name && !is_valid_package_name(text)))
		fail(buffer, "invalid character in name field");
	return start;
}
