#pragma once

#include "util/fetch_settings.h"

// One attempt against one mirror base URL: RESULT_VERIFIED (printed),
// RESULT_NO_MANIFEST or RESULT_REJECTED.
int check_mirror(const char *mirror, const fetch_settings *settings);

// The download's data callback: feeds the body to the attempt's receiver.
void on_manifest_data(struct uclient *cl);
