#pragma once

#include "util/fetch_settings.h"

// Tries the mirrors one at a time until one gives a definite answer, in
// the given order when IN_GIVEN_ORDER, else drawn at random among those not
// tried yet. Closes the event loop and returns the exit code: the answer,
// or RESULT_NO_MANIFEST when every mirror gave none.
int try_mirrors(fetch_settings *settings, bool in_given_order);
