// The arguments of a statement, read out of the line buffer in place as
// libuci reads them.
//
// Blanks (any of " \t\n\v\f\r") separate arguments. An argument is bare
// text, in which a backslash takes the next character; 'single-quoted'
// text, taken literally; or "double-quoted" text, in which a backslash
// takes the next character. Parts written next to each other join into one
// argument ('it'\''s' is it's). A quote that reaches the end of its line
// reads the next line on and keeps the line break, "\r\n" as it is; one
// that reaches the end of the file fails the statement. A backslash that
// ends its line, "\r\n" or "\n", is dropped with the line break and the
// next line read on in their place: inside double quotes that joins the
// lines; outside quotes the argument goes on if the next line starts with
// anything but a blank, and otherwise ends there, empty if it had nothing.
//
// Outside quotes '#' ends the argument and starts a comment that runs to
// the end of the line, and ';' ends the argument and the statement. Where
// the argument's text then ends exactly at the ';' (nothing in it was
// dropped: no quote, no backslash), its terminator overwrites the ';' and
// the rest of the line is lost; otherwise the ';' stays for the next read,
// which gives an empty argument for it and goes on after it. An argument
// that starts with ';' is empty too.
#pragma once

#include <cstddef>

#include "uci_lines.h"

// What a statement failed on; libuci reports the reason with the line
// count and the buffer position at that moment.
struct parse_error {
	const char *reason;
	int line;
	size_t byte;
};

[[noreturn]] void fail(const parse_buffer &buffer, const char *reason);

bool is_blank(char c);
void skip_blanks(parse_buffer &buffer);

enum class argument_kind { text, name, package_name };

// Reads the next argument and returns where its text starts in the
// buffer; its text is empty when there was none. Fails when a REQUIRED one
// is empty, and when a name (of KIND name or package_name) is not valid.
size_t next_argument(parse_buffer &buffer, bool required, argument_kind kind);
