// Building and releasing the element tree of a loaded package. Every
// string in the tree is a malloc'd block owned by its element, so that
// uci_free_context can release a package with free() alone.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>

#include <uci.h>

struct free_text {
	void operator()(char *text) const { std::free(text); }
};
// A string on its way into the tree: freed unless the tree takes it.
using owned_text = std::unique_ptr<char, free_text>;

// A NUL-terminated malloc'd copy of TEXT, or null when memory runs out.
char *copy_text(std::string_view text);

void list_init(uci_list *list);
void list_append(uci_list *list, uci_list *node);

// The element called NAME in LIST, or null.
uci_element *find_element(uci_list *list, const char *name);

uci_package *package_create(uci_context *ctx, const char *name);
void package_free(uci_package *package);

// Each of these takes the owned texts it is given only when it succeeds;
// null (or false) means memory ran out and the tree is unchanged.
uci_section *section_create(uci_package *package, owned_text &type, owned_text &name, bool anonymous);
uci_option *option_create(uci_section *section, owned_text &name);

// Gives SECTION another type. As in libuci, where the new type is not as
// long as the old one the section is made anew under its name, which makes
// it a named one even if it was anonymous.
void section_set_type(uci_section *section, owned_text &type);

// Replaces whatever OPTION holds with the string VALUE.
void option_set_string(uci_option *option, owned_text &value);
// Appends VALUE to OPTION's list, turning a string option into a list that
// starts with its old value. False when memory runs out.
bool option_add_item(uci_option *option, owned_text &value);
