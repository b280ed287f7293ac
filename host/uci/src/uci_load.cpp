// uci_load and uci_import: read the file or stream whole and parse it.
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
	// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
	void operator()(std::FILE *file) const { std::fclose(file); }
};

// The length is kept apart because the bytes may contain NULs and get no terminator.
struct file_contents {
	owned_text bytes;
	size_t length;
};

} // namespace

// Reads the rest of FILE; UCI_OK, UCI_ERR_IO or UCI_ERR_MEM.
static int read_all(std::FILE *file, file_contents &contents)
{
	size_t capacity = 0;
	contents.length = 0;
	for (;;) {
		// There must be room before each fread: asked for zero bytes it would return 0, which
		// below counts as the end. The buffer goes from 4096 to 8192 and so on.
		if (contents.length == capacity) {
			size_t grown = capacity ? capacity * 2 : 4096;
			// Doubling that wraps around gives a smaller number.
			if (grown < capacity)
				return UCI_ERR_MEM;
			char *bigger = static_cast<char *>(std::realloc(contents.bytes.get(), grown));
			if (!bigger)
				return UCI_ERR_MEM;
			// realloc has already disposed of the old block, so the owner must let go of it
			// unfreed before taking the new one. When realloc fails, the old block is still owned
			// and freed as usual.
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

// Parses the rest of FILE as the package NAME.
static int parse_stream(uci_context *ctx, std::FILE *file, const char *name, uci_package **package)
{
	file_contents contents{};
	const int status = read_all(file, contents);
	// The parser, which otherwise sets ctx->err, is not reached on this path.
	if (status != UCI_OK)
		return ctx->err = status;
	return uci_parse_buffer(ctx, name, contents.bytes.get(), contents.length, package);
}

extern "C" {

int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package)
{
	if (package)
		*package = nullptr;
	if (!ctx)
		return UCI_ERR_INVAL;
	// Comes before the name check, so that a call refused for its name leaves no position from an
	// earlier parse.
	uci_discard_parse_error(ctx);
	// The name becomes a file name: it must not reach outside confdir.
	if (!name || !is_valid_package_name(name))
		return ctx->err = UCI_ERR_INVAL;

	std::string_view dir(ctx->confdir);
	size_t name_length = std::strlen(name);
	// Room for the directory, '/', the name and a NUL: "/etc/config" and "network" take 11 + 1 + 7
	// + 1 = 20 bytes.
	owned_text path(static_cast<char *>(std::malloc(dir.size() + 1 + name_length + 1)));
	if (!path)
		return ctx->err = UCI_ERR_MEM;
	std::memcpy(path.get(), dir.data(), dir.size());
	path.get()[dir.size()] = '/';
	std::memcpy(path.get() + dir.size() + 1, name, name_length + 1);

	std::unique_ptr<std::FILE, close_file> file(std::fopen(path.get(), "rb"));
	if (!file)
		return ctx->err = errno == ENOENT ? UCI_ERR_NOTFOUND : UCI_ERR_IO;
	// A local pointer, since the path has to be stored even when the caller passed a null PACKAGE.
	uci_package *loaded = nullptr;
	const int status = parse_stream(ctx, file.get(), name, &loaded);
	if (status == UCI_OK) {
		// From here package_free frees the path; after a failed parse the owned_text does.
		loaded->path = path.release();
		if (package)
			*package = loaded;
	}
	return status;
}

int uci_import(struct uci_context *ctx, FILE *stream, const char *name, struct uci_package **package,
               bool single)
{
	if (!ctx)
		return UCI_ERR_INVAL;
	uci_discard_parse_error(ctx);
	// Unlike uci_load, *PACKAGE is checked here and not overwritten first. The stream stays open
	// for the caller to close.
	if (!stream || !name || !is_valid_package_name(name) || !single || (package && *package))
		return ctx->err = UCI_ERR_INVAL;
	return parse_stream(ctx, stream, name, package);
}

} // extern "C"
