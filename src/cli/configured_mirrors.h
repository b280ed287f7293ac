#pragma once

#include "util/fetch_settings.h"

// Takes the mirrors from the site settings, or, when it lists none, from
// the kestrune branch; ends the process when neither has any.
void read_configured_mirrors(uci_context *ctx, uci_section *site, fetch_settings *settings);
