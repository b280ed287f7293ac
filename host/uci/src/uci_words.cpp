#include "uci_words.h"

static bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The length of the line break at AT: 1 for "\n", 2 for "\r\n", else 0.
static size_t line_break_length(std::string_view text, size_t at)
{
	if (at < text.size() && text[at] == '\n')
		return 1;
	if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n')
		return 2;
	return 0;
}

// The length of a backslash at AT that ends its line, with the line break,
// or 0. One at the very end of the file continues into nothing.
static size_t continuation_length(std::string_view text, size_t at)
{
	if (at >= text.size() || text[at] != '\\')
		return 0;
	if (at + 1 == text.size())
		return 1;
	size_t line_break = line_break_length(text, at + 1);
	return line_break ? 1 + line_break : 0;
}

static void skip_blanks(word_cursor &cursor)
{
	const std::string_view text = cursor.text;
	while (cursor.position < text.size()) {
		if (is_blank(text[cursor.position]))
			cursor.position++;
		else if (size_t length = continuation_length(text, cursor.position))
			cursor.position += length;
		else
			break;
	}
}

static void skip_line(word_cursor &cursor)
{
	size_t end = cursor.text.find('\n', cursor.position);
	cursor.position = end == std::string_view::npos ? cursor.text.size() : end + 1;
}

namespace {

// The text of one word as it is walked: written to OUT when OUT is set
// (it is never longer than the word as written), and measured.
struct word_text {
	char *out;
	size_t length;
	bool sound;

	void put(char c)
	{
		if (c == '\0')
			sound = false;
		if (out)
			out[length] = c;
		length++;
	}

	// The position after the closing quote at AT, or the end of the file
	// for a quote that is never closed, which spoils the word.
	size_t close_quote(std::string_view text, size_t at)
	{
		if (at < text.size())
			return at + 1;
		sound = false;
		return at;
	}

	// Takes the character at AT inside quotes, a "\r\n" as one line
	// break; returns how many bytes it took.
	size_t put_quoted(std::string_view text, size_t at)
	{
		if (line_break_length(text, at) == 2) {
			put('\n');
			return 2;
		}
		put(text[at]);
		return 1;
	}
};

struct walked_word {
	size_t end;
	size_t length;
	// no NUL byte and no unterminated quote
	bool sound;
	// bare text only, ended by ';'
	bool ran_into_semicolon;
};

} // namespace

static bool ends_word(std::string_view text, size_t at)
{
	char c = text[at];
	return is_blank(c) || c == '\n' || c == '#' || c == ';' || continuation_length(text, at);
}

// Walks the word that starts at START. A malformed word still has an end:
// a NUL byte is walked over, an unterminated quote runs to the end.
static walked_word walk_word(std::string_view text, size_t start, char *out)
{
	word_text word{out, 0, true};
	bool quoted = false;
	size_t i = start;
	while (i < text.size() && !ends_word(text, i)) {
		char c = text[i++];
		if (c == '\'') {
			quoted = true;
			while (i < text.size() && text[i] != '\'')
				i += word.put_quoted(text, i);
			i = word.close_quote(text, i);
		} else if (c == '"') {
			quoted = true;
			while (i < text.size() && text[i] != '"') {
				if (text[i] != '\\') {
					i += word.put_quoted(text, i);
				} else if (size_t line_break = line_break_length(text, i + 1)) {
					i += 1 + line_break;
				} else if (i + 1 < text.size()) {
					word.put(text[i + 1]);
					i += 2;
				} else {
					// the last byte of the file: the quote stays open
					i++;
				}
			}
			i = word.close_quote(text, i);
		} else if (c == '\\') {
			// not one that ends its line: ends_word stopped at that
			word.put(text[i++]);
		} else {
			word.put(c);
		}
	}
	bool ran_into_semicolon = !quoted && i < text.size() && text[i] == ';';
	return {i, word.length, word.sound, ran_into_semicolon};
}

bool at_end_of_statement(word_cursor cursor)
{
	if (cursor.line_dropped)
		return true;
	skip_blanks(cursor);
	if (cursor.position == cursor.text.size())
		return true;
	char c = cursor.text[cursor.position];
	return c == '\n' || c == ';' || c == '#';
}

// Moves past the word at the cursor, which must be at one.
static walked_word pass_word(word_cursor &cursor)
{
	walked_word word = walk_word(cursor.text, cursor.position, nullptr);
	cursor.position = word.end;
	cursor.line_dropped = word.ran_into_semicolon;
	return word;
}

word_status read_word(word_cursor &cursor, owned_text &word)
{
	if (at_end_of_statement(cursor))
		return word_status::end_of_statement;
	skip_blanks(cursor);
	size_t start = cursor.position;
	walked_word walked = pass_word(cursor);
	if (!walked.sound)
		return word_status::malformed;
	word.reset(static_cast<char *>(std::malloc(walked.length + 1)));
	if (!word)
		return word_status::out_of_memory;
	walk_word(cursor.text, start, word.get());
	word.get()[walked.length] = '\0';
	return word_status::found;
}

void next_statement(word_cursor &cursor)
{
	while (!at_end_of_statement(cursor)) {
		skip_blanks(cursor);
		pass_word(cursor);
	}
	if (cursor.line_dropped) {
		cursor.line_dropped = false;
		skip_line(cursor);
		return;
	}
	skip_blanks(cursor);
	if (cursor.position == cursor.text.size())
		return;
	if (cursor.text[cursor.position] == '#')
		skip_line(cursor);
	else
		cursor.position++;
}
