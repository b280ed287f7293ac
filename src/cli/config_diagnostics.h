// Loading a configuration package that libuci may read only leniently,
// with a warning about each problem of its file.
#pragma once

#include "util/libraries.h"

// Loads the package NAME into CTX, whose parser is lenient, as uci_load
// does. Where the file does not parse strictly, warns once about each
// problem, naming the file, the line and libuci's reason; the package is
// still what the lenient reading makes of it.
int load_package(uci_context *ctx, const char *name, uci_package **package);
