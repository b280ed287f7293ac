// Which texts may name things in a UCI file.
#pragma once

// Section and option names: letters, digits and '_', not empty.
bool is_valid_name(const char *text);
// Section types and package names: also '-'.
bool is_valid_type(const char *text);
