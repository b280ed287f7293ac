// Loads UCI packages as the router's libuci reads them, strictly or as the
// tool does (leniently), and prints each as one line of JSON, for tests to
// compare with what the documentation says of it.
//
// Usage: uci_probe CONFDIR SAVEDIR strict|lenient PACKAGE...
//
// Each package is loaded from CONFDIR into a context of its own. SAVEDIR
// should be an empty directory: the library would otherwise apply
// saved changes from its default one; the override directory is turned
// off for the same reason. Per package the line holds the load's status,
// for a parse error the library's own description of it (reason, line and
// byte), and the sections in order: type, name (the generated one for an
// anonymous section), whether it is anonymous, and the options in order,
// each a string or a list of strings. Strings are bytes: each byte is
// written as the JSON character of the same number.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <uci.h>

namespace {

std::string json_string(const char *text)
{
	std::string out = "\"";
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
		if (*p == '"' || *p == '\\') {
			out += '\\';
			out += static_cast<char>(*p);
		} else if (*p >= 0x20 && *p < 0x7f) {
			out += static_cast<char>(*p);
		} else {
			char escaped[8];
			std::snprintf(escaped, sizeof escaped, "\\u%04x", *p);
			out += escaped;
		}
	}
	return out + "\"";
}

std::string json_option(uci_option *option)
{
	if (option->type == UCI_TYPE_STRING)
		return json_string(option->v.string);
	std::string out = "[";
	uci_element *item;
	uci_foreach_element(&option->v.list, item) {
		if (out.size() > 1)
			out += ",";
		out += json_string(item->name);
	}
	return out + "]";
}

std::string json_sections(uci_package *package)
{
	std::string out = "[";
	uci_element *e;
	uci_foreach_element(&package->sections, e) {
		uci_section *section = uci_to_section(e);
		if (out.size() > 1)
			out += ",";
		out += "{\"type\":" + json_string(section->type) + ",\"name\":" + json_string(e->name) +
		       ",\"anonymous\":" + (section->anonymous ? "true" : "false") + ",\"options\":[";
		const size_t start = out.size();
		uci_element *oe;
		uci_foreach_element(&section->options, oe) {
			if (out.size() > start)
				out += ",";
			out += "[" + json_string(oe->name) + "," + json_option(uci_to_option(oe)) + "]";
		}
		out += "]}";
	}
	return out + "]";
}

std::string probe(const char *confdir, const char *savedir, bool strict, const char *name)
{
	uci_context *ctx = uci_alloc_context();
	if (!ctx || uci_set_confdir(ctx, confdir) != UCI_OK || uci_set_savedir(ctx, savedir) != UCI_OK ||
	    uci_set_conf2dir(ctx, nullptr) != UCI_OK) {
		std::fprintf(stderr, "uci_probe: cannot set up a UCI context\n");
		std::exit(2);
	}
	if (!strict)
		ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
	uci_package *package = nullptr;
	const int status = uci_load(ctx, name, &package);
	std::string out = "{\"package\":" + json_string(name) + ",\"status\":" + std::to_string(status);
	// The library describes only a parse error by itself; for other
	// errors its text would repeat the last parse error's position.
	if (status == UCI_ERR_PARSE) {
		char *description = nullptr;
		uci_get_errorstr(ctx, &description, nullptr);
		out += ",\"error\":" + json_string(description ? description : "(none)");
		std::free(description);
	}
	if (status == UCI_OK)
		out += ",\"sections\":" + json_sections(package);
	uci_free_context(ctx);
	return out + "}";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 4 || (std::strcmp(argv[3], "strict") != 0 && std::strcmp(argv[3], "lenient") != 0)) {
		std::fprintf(stderr, "usage: uci_probe CONFDIR SAVEDIR strict|lenient PACKAGE...\n");
		return 2;
	}
	const bool strict = std::strcmp(argv[3], "strict") == 0;
	for (int i = 4; i < argc; i++)
		std::printf("%s\n", probe(argv[1], argv[2], strict, argv[i]).c_str());
	return 0;
}
