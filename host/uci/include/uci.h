/* Host stand-in for libuci: the part of its interface that vantrel-fetch uses. */
#ifndef VANTREL_HOST_UCI_H
#define VANTREL_HOST_UCI_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
	UCI_OK = 0,
	UCI_ERR_MEM = 1,
	UCI_ERR_INVAL = 2,
	UCI_ERR_NOTFOUND = 3,
	UCI_ERR_IO = 4,
	UCI_ERR_PARSE = 5,
	UCI_ERR_DUPLICATE = 6,
	UCI_ERR_UNKNOWN = 7,
};

struct uci_list {
	struct uci_list *next;
	struct uci_list *prev;
};

enum uci_type {
	UCI_TYPE_UNSPEC = 0,
	UCI_TYPE_PACKAGE = 2,
	UCI_TYPE_SECTION = 3,
	UCI_TYPE_OPTION = 4,
	UCI_TYPE_ITEM = 7,
};

enum uci_option_type {
	UCI_TYPE_STRING = 0,
	UCI_TYPE_LIST = 1,
};

enum uci_flags {
	UCI_FLAG_STRICT = (1 << 0),
	UCI_FLAG_PERROR = (1 << 1),
	UCI_FLAG_EXPORT_NAME = (1 << 2),
	UCI_FLAG_SAVED_DELTA = (1 << 3),
};

struct uci_element {
	struct uci_list list;
	enum uci_type type;
	char *name;
};

struct uci_context {
	/* loaded packages */
	struct uci_list root;
	enum uci_flags flags;
	char *confdir;
};

struct uci_package {
	struct uci_element e;
	struct uci_list sections;
	struct uci_context *ctx;
};

struct uci_section {
	struct uci_element e;
	struct uci_list options;
	struct uci_package *package;
	bool anonymous;
	char *type;
};

struct uci_option {
	struct uci_element e;
	struct uci_section *section;
	enum uci_option_type type;
	union {
		struct uci_list list;
		char *string;
	} v;
};

#define uci_container_of_(ptr, type, member) \
	((type *)(void *)((char *)(ptr) - offsetof(type, member)))

#define uci_list_to_element(ptr) uci_container_of_(ptr, struct uci_element, list)
#define uci_to_package(ptr) uci_container_of_(ptr, struct uci_package, e)
#define uci_to_section(ptr) uci_container_of_(ptr, struct uci_section, e)
#define uci_to_option(ptr) uci_container_of_(ptr, struct uci_option, e)

#define uci_foreach_element(list_ptr, element_ptr)                        \
	for ((element_ptr) = uci_list_to_element((list_ptr)->next);           \
	     &(element_ptr)->list != (list_ptr);                               \
	     (element_ptr) = uci_list_to_element((element_ptr)->list.next))

/* A new context has UCI_FLAG_STRICT set and the default configuration
 * directory (in this stand-in: $UCI_CONFIG_DIR when set and not empty). */
struct uci_context *uci_alloc_context(void);
void uci_free_context(struct uci_context *ctx);
int uci_set_confdir(struct uci_context *ctx, const char *dir);

/* Parses confdir/NAME and appends the package to ctx->root. */
int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package);

/* Finds the element called NAME in LIST: UCI_OK, or UCI_ERR_NOTFOUND. */
int uci_lookup_next(struct uci_context *ctx, struct uci_element **e, struct uci_list *list, const char *name);

#ifdef __cplusplus
}
#endif

#endif
