// libuci reads a file strictly only up to its first problem, and leniently
// without a word about any. A file that reads strictly reads the same
// leniently, so each package is read strictly first, and only a file that
// fails is read leniently as well. To name each of its problems, a small
// file is then read strictly again and again: each time from the line
// after the one where the last reading stopped, as the lenient reading goes
// on from there, and with the sections that the lenient reading has made by
// then opened again first, so that the rest is read as inside the same
// section and a section named again with another type still shows. Each
// such reading costs a reading of the whole file, and libuci's section
// lookup makes one quadratic in the number of sections, so only files up to
// a size get them, and only up to a number of problems; a larger file gets
// the problem that the failed strict reading met, and a line that says why
// no more.
#include "cli/config_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/checked_alloc.h"
#include "util/printable_text.h"

namespace {

struct text_buffer {
	char *bytes;
	size_t length;
	size_t capacity;
};

void append(text_buffer &text, const char *bytes, size_t length)
{
	if (text.length + length > text.capacity) {
		size_t capacity = text.capacity ? text.capacity : 256;
		while (capacity < text.length + length)
			capacity *= 2;
		text.bytes = static_cast<char *>(checked_realloc(text.bytes, capacity));
		text.capacity = capacity;
	}
	memcpy(text.bytes + text.length, bytes, length);
	text.length += length;
}

void append(text_buffer &text, const char *string)
{
	append(text, string, strlen(string));
}

// Only files up to this size are read again for their further problems:
// a configuration file is a few KiB, and one of this size has at most about
// 1400 sections, whose quadratic lookup costs a router a fraction of a
// second a reading.
const size_t MAX_DIAGNOSED_BYTES = 16 * 1024;

enum class file_reading { whole, too_large, failed };

// The file at PATH, when it has at most MAX_DIAGNOSED_BYTES, with a line
// break added at its end where it has none: libuci counts a line when it
// reads its line break, and so the last line gets its number too.
file_reading read_small_file(const char *path, text_buffer &text)
{
	FILE *file = fopen(path, "rb");
	if (!file)
		return file_reading::failed;
	char chunk[4096];
	size_t got;
	while (text.length <= MAX_DIAGNOSED_BYTES && (got = fread(chunk, 1, sizeof chunk, file)) > 0)
		append(text, chunk, got);
	const bool failed = ferror(file);
	fclose(file);
	if (failed)
		return file_reading::failed;
	if (text.length > MAX_DIAGNOSED_BYTES)
		return file_reading::too_large;
	if (text.length == 0 || text.bytes[text.length - 1] != '\n')
		append(text, "\n", 1);
	return file_reading::whole;
}

// Where line LINE (counted from 0) of TEXT starts; its length past the end.
size_t line_start(const text_buffer &text, long line)
{
	size_t at = 0;
	for (; line > 0 && at < text.length; line--) {
		const void *line_break = memchr(text.bytes + at, '\n', text.length - at);
		if (!line_break)
			return text.length;
		at = static_cast<const char *>(line_break) - text.bytes + 1;
	}
	return at;
}

// Reads LENGTH bytes at BYTES, more than none, as the package NAME.
int import(uci_context *ctx, const char *name, const char *bytes, size_t length, uci_package **package)
{
	FILE *stream = fmemopen(const_cast<char *>(bytes), length, "r");
	if (!stream)
		return UCI_ERR_MEM;
	const int status = uci_import(ctx, stream, name, package, true);
	fclose(stream);
	return status;
}

// Config statements, one line each, for the sections that a lenient
// reading of the first LENGTH bytes of FILE makes, put into OUT; returns
// how many lines they take.
long reopen_sections(const char *name, const text_buffer &file, size_t length, text_buffer &out)
{
	uci_context *ctx = uci_alloc_context();
	if (!ctx)
		return 0;
	ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
	long lines = 0;
	uci_package *read = nullptr;
	if (import(ctx, name, file.bytes, length, &read) == UCI_OK) {
		uci_element *e;
		uci_foreach_element(&read->sections, e) {
			// A type is any printable word, which double quotes keep
			// whole once '"' and '\' in it are escaped; a name, generated
			// ones too, is letters, digits and '_'.
			append(out, "config \"");
			for (const char *c = uci_to_section(e)->type; *c; c++) {
				if (*c == '"' || *c == '\\')
					append(out, "\\");
				append(out, c, 1);
			}
			append(out, "\" ");
			append(out, e->name);
			append(out, "\n");
			lines++;
		}
	}
	uci_free_context(ctx);
	return lines;
}

// The reason and line of the parse error that CTX holds, from libuci's
// description "Parse error (REASON) at line N, byte M".
bool read_parse_error(uci_context *ctx, char (&reason)[128], long &line)
{
	char *description = nullptr;
	uci_get_errorstr(ctx, &description, nullptr);
	const char *error = description ? strstr(description, "Parse error (") : nullptr;
	const bool read = error && sscanf(error, "Parse error (%127[^)]) at line %ld", reason, &line) == 2;
	free(description);
	return read;
}

// Reads TEXT strictly as the package NAME; where that fails, puts libuci's
// reason into REASON and the number of the line it stopped on into LINE.
bool first_strict_error(const char *name, const text_buffer &text, char (&reason)[128], long &line)
{
	uci_context *ctx = uci_alloc_context();
	if (!ctx)
		return false;
	const bool failed = import(ctx, name, text.bytes, text.length, nullptr) == UCI_ERR_PARSE &&
			    read_parse_error(ctx, reason, line);
	uci_free_context(ctx);
	return failed;
}

// At most this many problems are named; past them, one line says that the
// file has more.
const int MAX_PARSE_WARNINGS = 10;

void warn_about_problem(const char *path, long line, const char *reason)
{
	char *shown_path = printable_copy(path);
	char *shown_reason = printable_copy(reason);
	fprintf(stderr, "vantrel-fetch: warning: %s line %ld: %s\n", shown_path, line, shown_reason);
	free(shown_reason);
	free(shown_path);
}

void warn_about_more_problems(const char *path)
{
	char *shown_path = printable_copy(path);
	fprintf(stderr, "vantrel-fetch: warning: %s has more problems than these\n", shown_path);
	free(shown_path);
}

void warn_about_size(const char *path)
{
	char *shown_path = printable_copy(path);
	fprintf(stderr,
		"vantrel-fetch: warning: %s has more than %zu bytes, so no problem after the first is named\n",
		shown_path, MAX_DIAGNOSED_BYTES);
	free(shown_path);
}

// FIRST_LINE and FIRST_REASON are the problem that the strict reading of
// the package met, as libuci counts lines: a last line without its line
// break is not counted.
void warn_about_strict_parse_errors(uci_package *package, long first_line, const char *first_reason)
{
	text_buffer file{};
	const file_reading read = read_small_file(package->path, file);
	if (read != file_reading::whole) {
		free(file.bytes);
		warn_about_problem(package->path, first_line, first_reason);
		if (read == file_reading::too_large)
			warn_about_size(package->path);
		return;
	}
	text_buffer reading{};
	// lines of the file behind the reading, and the config lines before
	// the rest of the file in it
	long done = 0;
	long reopened = 0;
	for (int warned = 0;; warned++) {
		const size_t rest = line_start(file, done);
		if (rest == file.length)
			break;
		append(reading, file.bytes + rest, file.length - rest);
		char reason[128];
		long line = 0;
		if (!first_strict_error(package->e.name, reading, reason, line))
			break;
		if (warned == MAX_PARSE_WARNINGS) {
			warn_about_more_problems(package->path);
			break;
		}
		// A line that a NUL byte joined to the next is counted with it, so
		// the count can lag; each reading still moves on by a line.
		line += done - reopened;
		if (line <= done)
			line = done + 1;
		warn_about_problem(package->path, line, reason);
		done = line;
		reading.length = 0;
		reopened = reopen_sections(package->e.name, file, line_start(file, done), reading);
	}
	free(reading.bytes);
	free(file.bytes);
}

} // namespace

int load_package(uci_context *ctx, const char *name, uci_package **package)
{
	const uci_flags lenient = ctx->flags;
	ctx->flags = static_cast<uci_flags>(lenient | UCI_FLAG_STRICT);
	int status = uci_load(ctx, name, package);
	ctx->flags = lenient;
	if (status != UCI_ERR_PARSE)
		return status;
	// read before the next reading replaces it
	char reason[128];
	long line = 0;
	const bool named = read_parse_error(ctx, reason, line);
	status = uci_load(ctx, name, package);
	if (status == UCI_OK && named && (*package)->path)
		warn_about_strict_parse_errors(*package, line, reason);
	return status;
}
