/* Host stand-in for libuci: the part of its interface that vantrel-fetch uses. */
#ifndef VANTREL_HOST_UCI_H
#define VANTREL_HOST_UCI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdio.h>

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

/* Where the last failed parse stopped: read with uci_get_errorstr. */
struct uci_parse_context;

struct uci_context {
	/* loaded packages */
	struct uci_list root;
	struct uci_parse_context *pctx;
	enum uci_flags flags;
	char *confdir;
	/* the status of the last uci_load or uci_import */
	int err;
};

struct uci_package {
	struct uci_element e;
	struct uci_list sections;
	struct uci_context *ctx;
	/* the file uci_load read; null for uci_import */
	char *path;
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
/* The stand-in applies no saved changes and reads no override directory,
 * which is what the real library does once these two are set to an empty
 * directory and to null; here they only check their arguments. */
int uci_set_savedir(struct uci_context *ctx, const char *dir);
int uci_set_conf2dir(struct uci_context *ctx, const char *dir);

/* Parses confdir/NAME and appends the package to ctx->root. */
int uci_load(struct uci_context *ctx, const char *name, struct uci_package **package);
/* Parses what is left of STREAM as the package NAME and appends it to
 * ctx->root. Of the real library's variants only this one: NAME given,
 * SINGLE true, and *PACKAGE (when PACKAGE is not null) null on entry, as
 * there is no package to merge into. */
int uci_import(struct uci_context *ctx, FILE *stream, const char *name, struct uci_package **package,
               bool single);

/* The text of ctx->err as the real library words it, for UCI_ERR_PARSE
 * with the reason and the line and byte where parsing stopped, in a new
 * string in *DEST for the caller to free (null when memory runs out).
 * PREFIX, when not null, comes first, followed by ": ". The real library
 * also takes a null DEST, to print the text; nothing here needs that. */
void uci_get_errorstr(struct uci_context *ctx, char **dest, const char *prefix);

/* Finds the element called NAME in LIST: UCI_OK, or UCI_ERR_NOTFOUND. */
int uci_lookup_next(struct uci_context *ctx, struct uci_element **e, struct uci_list *list, const char *name);

#ifdef __cplusplus
}
#endif

#endif
