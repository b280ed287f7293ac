#include "uci_words.h"

static bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

static void skip_blanks(word_cursor &cursor)
{
	while (cursor.position < cursor.line.size() && is_blank(cursor.line[cursor.position]))
		cursor.position++;
}

bool at_end_of_line(word_cursor cursor)
{
	skip_blanks(cursor);
	return cursor.position == cursor.line.size() || cursor.line[cursor.position] == '#';
}

// Walks the word that starts at START and ends before the first blank or
// comment outside quotes. Returns the position after it, or npos when the
// word is malformed; with OUT set, the unquoted text is written there (it is
// never longer than the word as written).
static size_t walk_word(std::string_view line, size_t start, char *out)
{
	size_t i = start;
	size_t length = 0;
	while (i < line.size() && !is_blank(line[i]) && line[i] != '#') {
		char c = line[i++];
		if (c == '\0')
			return std::string_view::npos;
		if (c == '\'') {
			size_t close = line.find('\'', i);
			if (close == std::string_view::npos)
				return std::string_view::npos;
			for (; i < close; i++) {
				if (line[i] == '\0')
					return std::string_view::npos;
				if (out)
					out[length] = line[i];
				length++;
			}
			i = close + 1;
		} else if (c == '"') {
			for (;;) {
				if (i == line.size())
					return std::string_view::npos;
				char q = line[i++];
				if (q == '"')
					break;
				if (q == '\\') {
					if (i == line.size())
						return std::string_view::npos;
					q = line[i++];
				}
				if (q == '\0')
					return std::string_view::npos;
				if (out)
					out[length] = q;
				length++;
			}
		} else {
			if (out)
				out[length] = c;
			length++;
		}
	}
	if (out)
		out[length] = '\0';
	return i;
}

word_status read_word(word_cursor &cursor, owned_text &word)
{
	if (at_end_of_line(cursor)) {
		cursor.position = cursor.line.size();
		return word_status::end_of_line;
	}
	skip_blanks(cursor);
	size_t end = walk_word(cursor.line, cursor.position, nullptr);
	if (end == std::string_view::npos)
		return word_status::malformed;
	word.reset(static_cast<char *>(std::malloc(end - cursor.position + 1)));
	if (!word)
		return word_status::out_of_memory;
	walk_word(cursor.line, cursor.position, word.get());
	cursor.position = end;
	return word_status::found;
}
