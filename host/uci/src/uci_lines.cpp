#include "uci_lines.h"

#include <algorithm>
#include <cstring>

static constexpr size_t first_buffer_size = 32;

parse_buffer::parse_buffer(std::string_view file_text)
    : file(file_text), consumed(0), at_end(false), bytes(first_buffer_size, '\0'), filled(0), pos(0),
      line(0)
{
}

static void grow(parse_buffer &buffer)
{
	buffer.bytes.resize(buffer.bytes.size() * 2, '\0');
}

// One fgets call at OFFSET: the rest of the line, at most as much as fits
// with a terminator. Returns how many bytes it stored, 0 when the file had
// none left.
static size_t read_some(parse_buffer &buffer, size_t offset)
{
	const std::string_view rest = buffer.file.substr(buffer.consumed);
	if (rest.empty()) {
		buffer.at_end = true;
		return 0;
	}
	const size_t room = buffer.bytes.size() - offset - 1;
	size_t taken = std::min(room, rest.size());
	const size_t line_break = rest.substr(0, taken).find('\n');
	if (line_break != std::string_view::npos)
		taken = line_break + 1;
	else if (taken < room)
		// it stopped for want of bytes, not of room
		buffer.at_end = true;
	std::memcpy(&buffer.bytes[offset], rest.data(), taken);
	buffer.bytes[offset + taken] = '\0';
	buffer.consumed += taken;
	return taken;
}

void read_line(parse_buffer &buffer, size_t offset)
{
	if (offset >= buffer.bytes.size() - 1)
		grow(buffer);
	size_t end = offset;
	for (;;) {
		buffer.bytes[end] = '\0';
		if (read_some(buffer, end) == 0)
			return;
		const size_t seen = std::strlen(&buffer.bytes[end]);
		if (seen == 0)
			return;
		end += seen;
		buffer.filled = end;
		if (buffer.bytes[end - 1] == '\n') {
			buffer.line++;
			return;
		}
		grow(buffer);
	}
}
