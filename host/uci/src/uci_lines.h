// The buffer that libuci parses a file in, and how the file's lines reach
// it.
//
// libuci reads its file with fgets, one line at a time, into one buffer,
// and parses each line there in place: words are cut out of it by writing
// NUL bytes into it, and unquoted text is moved down over the quotes and
// backslashes it drops. A statement that needs more than its line (a quote
// that runs on, a backslash that ends the line) has the next line read
// into the buffer behind what it has taken so far, so one statement can
// span many lines; the statement after it starts on the line after those.
//
// What the parser sees of one fgets read ends at its first NUL byte: the
// rest of that read is lost and the next read lands where the NUL was,
// joining the two lines. How much one read takes depends on the room left
// in the buffer, which starts at 32 bytes and doubles whenever a read
// fills it; the stand-in keeps the same size so as to lose the same bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

struct parse_buffer {
	explicit parse_buffer(std::string_view file);

	// the whole file, and how much of it fgets has taken
	std::string_view file;
	size_t consumed;
	// feof: a read has met the end of the file
	bool at_end;

	// the buffer; its size is libuci's buffer size
	std::vector<char> bytes;
	// where the text that the parser saw of the last read ends
	size_t filled;
	// where parsing is
	size_t pos;
	// lines read up to their line break
	int line;
};

// Reads the next line into the buffer at OFFSET, reading on over what a
// NUL byte lost. At the end of the file it leaves a NUL at OFFSET.
void read_line(parse_buffer &buffer, size_t offset);
