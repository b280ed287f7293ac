// The context: its configuration directory, its loaded packages, and the
// lookup of elements by name.
#include <cstdlib>
#include <cstring>

#include <uci.h>

#include "uci_parse.h"
#include "uci_tree.h"

extern "C" {

struct uci_context *uci_alloc_context(void)
{
	auto *ctx = static_cast<uci_context *>(std::calloc(1, sizeof(uci_context)));
	if (!ctx)
		return nullptr;
	list_init(&ctx->root);
	ctx->flags = UCI_FLAG_STRICT;
	// Tests and the demo point the stand-in at their own files this way; the
	// real library has no such variable.
	const char *dir = std::getenv("UCI_CONFIG_DIR");
	ctx->confdir = copy_text(dir && *dir ? dir : VANTREL_HOST_UCI_CONFDIR);
	if (!ctx->confdir) {
		std::free(ctx);
		return nullptr;
	}
	return ctx;
}

void uci_free_context(struct uci_context *ctx)
{
	if (!ctx)
		return;
	uci_list *node = ctx->root.next;
	while (node != &ctx->root) {
		uci_list *next = node->next;
		package_free(uci_to_package(uci_list_to_element(node)));
		node = next;
	}
	uci_discard_parse_error(ctx);
	std::free(ctx->confdir);
	std::free(ctx);
}

int uci_set_confdir(struct uci_context *ctx, const char *dir)
{
	if (!ctx || !dir || !*dir)
		return UCI_ERR_INVAL;
	char *copy = copy_text(dir);
	if (!copy)
		return UCI_ERR_MEM;
	std::free(ctx->confdir);
	ctx->confdir = copy;
	return UCI_OK;
}

int uci_set_savedir(struct uci_context *ctx, const char *dir)
{
	return ctx && dir ? UCI_OK : UCI_ERR_INVAL;
}

int uci_set_conf2dir(struct uci_context *ctx, const char *)
{
	return ctx ? UCI_OK : UCI_ERR_INVAL;
}

int uci_lookup_next(struct uci_context *ctx, struct uci_element **e, struct uci_list *list, const char *name)
{
	if (!ctx || !e || !list || !name)
		return UCI_ERR_INVAL;
	*e = find_element(list, name);
	return *e ? UCI_OK : UCI_ERR_NOTFOUND;
}

} // extern "C"
