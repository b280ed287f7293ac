// uci_load: reads confdir/NAME whole and parses it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <uci.h>

#include "uci_names.h"
#include "uci_parse.h"
#include "uci_tree.h"

namespace {

struct close_file {
	void operator()(std::FILE *file) const { std::fclose(file); }
};

struct file_contents {
	owned_text bytes;
	size_t length;
};

} // namespace

// Reads all of FILE; UCI_OK, UCI_ERR_IO or UCI_ERR_MEM.
static int read_all(std::FILE *file, file_contents &contents)
{
	size_t capacity = 0;
	contents.length = 0;
	for (;;) {
		if (contents.length == capacity) {
			size_t grown = capacity ? capacity * 2 : 4096;
			if (grown < capacity)
				return UCI_ERR_MEM;
			char *bigger = static_cast<char *>(std::realloc(contents.bytes.get(), grown));
			if (!bigger)
				return UCI_ERR_MEM;
			contents.bytes.release();
			contents.bytes.reset(bigger);
			capacity = grown;
		}
		size_t got = std::fread(contents.bytes.get() + contents.length, 1, capacity - contents.length, file);
		contents.length += got;
		if (got == 0)
			return std::ferror(file) ? UCI_ERR_IO : UCI_OK;
	}
}

extern "C" int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package)
{
	if (package)
		*package = nullptr;
	// The name becomes a file name: it must not reach outside confdir.
	if (!ctx || !name || !is_valid_type(name))
		return UCI_ERR_INVAL;

	std::string_view dir(ctx->confdir);
	size_t name_length = std::strlen(name);
	owned_text path(static_cast<char *>(std::malloc(dir.size() + 1 + name_length + 1)));
	if (!path)
		return UCI_ERR_MEM;
	std::memcpy(path.get(), dir.data(), dir.size());
	path.get()[dir.size()] = '/';
	std::memcpy(path.get() + dir.size() + 1, name, name_length + 1);

	std::unique_ptr<std::FILE, close_file> file(std::fopen(path.get(), "rb"));
	if (!file)
		return errno == ENOENT ? UCI_ERR_NOTFOUND : UCI_ERR_IO;
	file_contents contents{};
	int status = read_all(file.get(), contents);
	if (status != UCI_OK)
		return status;
	return uci_parse_buffer(ctx, name, contents.bytes.get(), contents.length, package);
}
