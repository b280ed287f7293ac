// The host UCI parser on arbitrary bytes, in both modes. Lenient mode
// must load every input; strict mode may refuse one, but whatever it
// accepts, lenient mode must read into the same tree, since skipping
// malformed lines is the only thing that sets them apart. Every string of
// the tree is read, and the context freed, so that a bad pointer or a leak
// shows.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "uci_parse.h"

namespace {

// The whole tree written out, every string with its length, so that two
// trees compare as texts.
std::string describe(uci_package *package)
{
	std::string text;
	auto add = [&text](const char *kind, const char *value) {
		text += kind;
		text += std::to_string(std::strlen(value)) + ":" + value + "\n";
	};
	uci_element *s;
	uci_foreach_element(&package->sections, s) {
		uci_section *section = uci_to_section(s);
		FUZZ_REQUIRE(section->package == package);
		add(section->anonymous ? "anonymous " : "section ", s->name);
		add("type ", section->type);
		uci_element *o;
		uci_foreach_element(&section->options, o) {
			uci_option *option = uci_to_option(o);
			FUZZ_REQUIRE(option->section == section);
			add("option ", o->name);
			if (option->type == UCI_TYPE_STRING) {
				add("string ", option->v.string);
				continue;
			}
			FUZZ_REQUIRE(option->type == UCI_TYPE_LIST);
			uci_element *item;
			uci_foreach_element(&option->v.list, item)
				add("item ", item->name);
		}
	}
	return text;
}

struct parsed {
	int status;
	std::string tree;
};

parsed parse(const char *text, size_t length, bool strict)
{
	uci_context *ctx = uci_alloc_context();
	FUZZ_REQUIRE(ctx != nullptr);
	if (!strict)
		ctx->flags = static_cast<uci_flags>(ctx->flags & ~UCI_FLAG_STRICT);
	uci_package *package = nullptr;
	parsed result{uci_parse_buffer(ctx, "fuzz", text, length, &package), ""};
	if (result.status == UCI_OK) {
		FUZZ_REQUIRE(package != nullptr);
		uci_element *found = nullptr;
		FUZZ_REQUIRE(uci_lookup_next(ctx, &found, &ctx->root, "fuzz") == UCI_OK);
		FUZZ_REQUIRE(found == &package->e);
		result.tree = describe(package);
	} else {
		FUZZ_REQUIRE(package == nullptr);
		FUZZ_REQUIRE(ctx->root.next == &ctx->root);
	}
	uci_free_context(ctx);
	return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// a copy without terminator, so that a read past the end is caught
	const std::vector<char> bytes(data, data + size);
	const char *text = bytes.data();

	const parsed lenient = parse(text, size, false);
	FUZZ_REQUIRE(lenient.status == UCI_OK);
	const parsed strict = parse(text, size, true);
	FUZZ_REQUIRE(strict.status == UCI_OK || strict.status == UCI_ERR_PARSE);
	if (strict.status == UCI_OK)
		FUZZ_REQUIRE(strict.tree == lenient.tree);

	return 0;
}
