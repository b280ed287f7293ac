// What the configuration of one run must come to, worked out from the
// packages as a plain lenient uci_load reads them: the mirrors, the
// threshold and the key texts, or the one error that ends the run, and
// whether the kestrune branch had to be consulted on the way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <uci.h>

// The step of the run in which the configuration error ends it.
enum class config_step { none, site, mirrors, trust, keys };

struct config_expectation {
	config_step failing_step = config_step::none;
	// the error line without "vantrel-fetch: error: " and the newline
	std::string error;
	bool branch_consulted = false;
	// options of vantrel.settings that the tool does not read
	size_t unknown_options = 0;
	std::vector<std::string> mirrors;
	std::vector<std::string> key_texts;
	unsigned long threshold = 0;
};

// SITE and KESTRUNE are the packages as loaded, or null where they did
// not load. Stops before the key test, which needs the count of keys that
// loaded: see expect_enough_keys.
config_expectation expect_configuration(uci_package *site, uci_package *kestrune);

// The threshold test after KEY_COUNT keys loaded.
void expect_enough_keys(config_expectation &expected, size_t key_count);
