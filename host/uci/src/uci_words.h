// Splitting a UCI file into statements and their words, as libuci does.
//
// A statement is a command and its words. It ends at the end of a line, at a
// ';' outside quotes, or at a '#' outside quotes, which starts a comment that
// runs to the end of the line. A bare word that runs straight into ';' drops
// the rest of its line instead: "option x y; option z w" sets only x.
//
// A word is bare text, in which a backslash takes the next character;
// 'single-quoted' text, taken literally; or "double-quoted" text, in which a
// backslash takes the next character. Parts written next to each other join
// into one word ('it'\''s' is it's). Quotes may span lines and keep the line
// breaks; one that is never closed runs to the end of the file. A backslash
// at the end of a line continues the statement on the next one: outside
// quotes it ends the word, inside double quotes it joins the two lines.
// "\r\n" counts as a line break wherever "\n" does.
#pragma once

#include <cstddef>
#include <string_view>

#include "uci_tree.h"

struct word_cursor {
	// the whole file
	std::string_view text;
	size_t position;
	// a bare word ran into ';': the rest of its line is not read
	bool line_dropped;
};

enum class word_status {
	found,
	// the statement has no more words
	end_of_statement,
	// an unterminated quote, or a NUL byte, which no C string can carry;
	// the cursor is past the word all the same
	malformed,
	out_of_memory,
};

// Reads the next word of the current statement into WORD and moves the
// cursor past it.
word_status read_word(word_cursor &cursor, owned_text &word);

// True when the current statement has no more words.
bool at_end_of_statement(word_cursor cursor);

// Moves the cursor past the rest of the current statement, whatever its
// words hold, and past what ended it, to where the next statement starts.
// Where statements end therefore never depends on how they are read.
void next_statement(word_cursor &cursor);
