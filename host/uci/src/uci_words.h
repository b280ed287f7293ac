// Splitting one line of a UCI file into words. A word is bare text,
// 'single-quoted' text taken literally, or "double-quoted" text in which a
// backslash takes the next character; parts written next to each other
// join into one word. Outside quotes, '#' starts a comment that runs to the
// end of the line.
#pragma once

#include <cstddef>
#include <string_view>

#include "uci_tree.h"

struct word_cursor {
	std::string_view line;
	size_t position;
};

enum class word_status {
	found,
	// only blanks and perhaps a comment remain
	end_of_line,
	// an unterminated quote, or a NUL byte, which no C string can carry
	malformed,
	out_of_memory,
};

// Reads the next word into WORD and moves the cursor past it.
word_status read_word(word_cursor &cursor, owned_text &word);

// True when only blanks and perhaps a comment remain.
bool at_end_of_line(word_cursor cursor);
