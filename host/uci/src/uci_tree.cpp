/*
 * Builds the package, section, option and item nodes as zeroed malloc blocks linked into circular
 * lists, and frees them from the top down. Each parent holds the list head and each child embeds
 * its link in its element, from which the uci_to_ macros get back to the whole struct. Strings
 * arrive as owned_text and are released into a node only once that node's own allocation has
 * succeeded, so a failed creation leaves them with the caller.
 */
#include "uci_tree.h"

#include <cstring>

char *copy_text(std::string_view text)
{
	char *copy = static_cast<char *>(std::malloc(text.size() + 1));
	if (!copy)
		return nullptr;
	std::memcpy(copy, text.data(), text.size());
	copy[text.size()] = '\0';
	return copy;
}

void list_init(uci_list *list)
{
	// An empty list points at itself, so appending and iterating need no null checks.
	list->next = list;
	list->prev = list;
}

void list_append(uci_list *list, uci_list *node)
{
	node->prev = list->prev;
	node->next = list;
	// Needs the old list->prev, the former last node, so list->prev may only change after this.
	list->prev->next = node;
	list->prev = node;
}

uci_element *find_element(uci_list *list, const char *name)
{
	uci_element *e;
	uci_foreach_element(list, e) {
		if (std::strcmp(e->name, name) == 0)
			return e;
	}
	return nullptr;
}

// Releases every element of LIST with RELEASE; the list head itself belongs
// to the caller.
template <typename Release>
static void free_elements(uci_list *list, Release release)
{
	uci_list *node = list->next;
	while (node != list) {
		// Read before the release frees the node that holds it.
		uci_list *next = node->next;
		release(uci_list_to_element(node));
		node = next;
	}
	list_init(list);
}

static void free_item(uci_element *item)
{
	std::free(item->name);
	std::free(item);
}

static void option_clear(uci_option *option)
{
	// The type tells which member of the union is live, so the two must always change together.
	if (option->type == UCI_TYPE_LIST)
		free_elements(&option->v.list, free_item);
	else
		std::free(option->v.string);
}

static void free_option(uci_element *e)
{
	uci_option *option = uci_to_option(e);
	option_clear(option);
	std::free(option->e.name);
	std::free(option);
}

static void free_section(uci_element *e)
{
	uci_section *section = uci_to_section(e);
	free_elements(&section->options, free_option);
	std::free(section->type);
	std::free(section->e.name);
	std::free(section);
}

uci_package *package_create(uci_context *ctx, const char *name)
{
	auto *package = static_cast<uci_package *>(std::calloc(1, sizeof(uci_package)));
	if (!package)
		return nullptr;
	package->e.name = copy_text(name);
	if (!package->e.name) {
		std::free(package);
		return nullptr;
	}
	package->e.type = UCI_TYPE_PACKAGE;
	list_init(&package->e.list);
	list_init(&package->sections);
	package->ctx = ctx;
	return package;
}

// Does not unlink the package from ctx->root: the caller must be dropping the whole list or not
// have appended it yet.
void package_free(uci_package *package)
{
	free_elements(&package->sections, free_section);
	// Null for an imported package, which free accepts.
	std::free(package->path);
	std::free(package->e.name);
	std::free(package);
}

uci_section *section_create(uci_package *package, owned_text &type, owned_text &name, bool anonymous)
{
	auto *section = static_cast<uci_section *>(std::calloc(1, sizeof(uci_section)));
	if (!section)
		return nullptr;
	section->e.type = UCI_TYPE_SECTION;
	section->e.name = name.release();
	section->type = type.release();
	section->anonymous = anonymous;
	section->package = package;
	list_init(&section->options);
	list_append(&package->sections, &section->e.list);
	return section;
}

void section_set_type(uci_section *section, owned_text &type)
{
	// Going from "lan" to "wan" keeps the section anonymous, while "lan" to "wan6" makes it a
	// named one.
	if (std::strlen(section->type) != std::strlen(type.get()))
		section->anonymous = false;
	std::free(section->type);
	section->type = type.release();
}

uci_option *option_create(uci_section *section, owned_text &name)
{
	auto *option = static_cast<uci_option *>(std::calloc(1, sizeof(uci_option)));
	if (!option)
		return nullptr;
	option->e.type = UCI_TYPE_OPTION;
	option->e.name = name.release();
	option->section = section;
	// An empty list until the caller stores a value; only a load that runs
	// out of memory, and so frees the package, leaves it so.
	option->type = UCI_TYPE_LIST;
	list_init(&option->v.list);
	list_append(&section->options, &option->e.list);
	return option;
}

void option_set_string(uci_option *option, owned_text &value)
{
	// Must run before the type changes, as it picks what to free by the old type. On a new option
	// it finds an empty list.
	option_clear(option);
	option->type = UCI_TYPE_STRING;
	option->v.string = value.release();
}

static uci_element *item_create(owned_text &value)
{
	auto *item = static_cast<uci_element *>(std::calloc(1, sizeof(uci_element)));
	if (!item)
		return nullptr;
	item->type = UCI_TYPE_ITEM;
	item->name = value.release();
	return item;
}

bool option_add_item(uci_option *option, owned_text &value)
{
	if (option->type == UCI_TYPE_STRING) {
		// Borrows the string from the option so that item_create can take it over. If that fails,
		// the release below leaves it with the option, which would otherwise point at freed
		// memory.
		owned_text old_value(option->v.string);
		uci_element *first = item_create(old_value);
		if (!first) {
			old_value.release();
			return false;
		}
		option->type = UCI_TYPE_LIST;
		// Overwrites the string pointer that shares the union; the first item owns that string by
		// now. Adding "b" to the string "a" thus gives the list "a", "b".
		list_init(&option->v.list);
		list_append(&option->v.list, &first->list);
	}
	uci_element *item = item_create(value);
	if (!item)
		return false;
	list_append(&option->v.list, &item->list);
	return true;
}
