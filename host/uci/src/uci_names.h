// Which texts may name things in a UCI file.
#pragma once

// Section and option names: ASCII letters, digits and '_', not empty.
bool is_valid_name(const char *text);
// Package names: also '-'.
bool is_valid_package_name(const char *text);
// Section types: any printable ASCII character but the blank, not empty.
bool is_valid_type(const char *text);
