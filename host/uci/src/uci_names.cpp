/*
 * Tests a text character by character against an ASCII set, through one shared loop that refuses
 * empty text.
 */
#include "uci_names.h"

static bool is_name_char(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

template <typename Allowed>
static bool consists_of(const char *text, Allowed allowed)
{
	if (!*text)
		return false;
	for (; *text; text++) {
		if (!allowed(*text))
			return false;
	}
	return true;
}

bool is_valid_name(const char *text)
{
	return consists_of(text, is_name_char);
}

bool is_valid_package_name(const char *text)
{
	// Neither '/' nor '.' passes, which keeps uci_load inside confdir.
	return consists_of(text, [](char c) { return is_name_char(c) || c == '-'; });
}

bool is_valid_type(const char *text)
{
	// Bytes above 127 fail whether char is signed or not.
	return consists_of(text, [](char c) { return c > ' ' && c <= '~'; });
}
