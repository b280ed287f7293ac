#include "uci_names.h"

static bool is_name_char(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_valid_name(const char *text)
{
	if (!*text)
		return false;
	for (; *text; text++) {
		if (!is_name_char(*text))
			return false;
	}
	return true;
}

bool is_valid_type(const char *text)
{
	if (!*text)
		return false;
	for (; *text; text++) {
		if (!is_name_char(*text) && *text != '-')
			return false;
	}
	return true;
}
