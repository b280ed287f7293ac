/*
 * Works out, from two already loaded packages, which mirrors, threshold and key texts a run should
 * end up with, or which step should fail first and with what message. The checks run in the order
 * site, mirrors, trust, and the first failure ends them, so the order of the reads decides which
 * error is expected. Both later steps may fall back to one kestrune branch, looked up at most
 * once. The test for enough keys comes separately, because it needs a key count that only the
 * caller has.
 */
#include "configuration_model.h"

#include <cstdlib>
#include <cstring>

namespace {

// Sections and options found by walking the lists, not through
// uci_lookup_next as the tool finds them.
uci_section *find_section(uci_package *package, const char *name)
{
	uci_element *e;
	uci_foreach_element(&package->sections, e) {
		if (strcmp(e->name, name) == 0)
			return uci_to_section(e);
	}
	return nullptr;
}

// The text has meaning only for a single value and the entries only for a list; an absent option
// leaves both empty.
struct option_value {
	enum { absent, single, list } kind = absent;
	std::string text;
	std::vector<std::string> entries;
};

option_value read_option(uci_section *section, const char *name)
{
	option_value value;
	uci_element *e;
	uci_foreach_element(&section->options, e) {
		if (strcmp(e->name, name) != 0)
			continue;
		uci_option *option = uci_to_option(e);
		if (option->type == UCI_TYPE_STRING) {
			value.kind = option_value::single;
			value.text = option->v.string;
		} else {
			value.kind = option_value::list;
			uci_element *entry;
			uci_foreach_element(&option->v.list, entry)
				value.entries.push_back(entry->name);
		}
		break;
	}
	return value;
}

struct model_run {
	uci_package *kestrune;
	config_expectation &expected;
	// Set at the first lookup even if that finds nothing, so a null branch afterwards means there
	// is none.
	bool branch_resolved = false;
	uci_section *branch = nullptr;

	bool fail(config_step step, const std::string &error)
	{
		expected.failing_step = step;
		expected.error = error;
		return false;
	}

	uci_section *resolve_branch()
	{
		if (branch_resolved)
			return branch;
		branch_resolved = true;
		// Recorded before any test can fail: needing the branch counts as consulting it, even when
		// the package is missing.
		expected.branch_consulted = true;
		uci_section *settings = kestrune ? find_section(kestrune, "settings") : nullptr;
		if (!settings)
			return nullptr;
		const option_value name = read_option(settings, "branch");
		if (name.kind != option_value::single)
			return nullptr;
		uci_section *named = find_section(kestrune, name.text.c_str());
		if (named && strcmp(named->type, "branch") == 0)
			branch = named;
		return branch;
	}

	// The entries of list option NAME; false when it is a single value.
	bool read_list(config_step step, uci_section *section, const char *name,
		       std::vector<std::string> &entries)
	{
		const option_value value = read_option(section, name);
		if (value.kind == option_value::single)
			return fail(step, std::string("invalid value for option '") + name + "'");
		// An absent option passes as an empty list, which callers take as the sign to fall back to
		// the branch.
		entries = value.entries;
		return true;
	}

	bool read_threshold(uci_section *section)
	{
		const option_value value = read_option(section, "good_signatures");
		if (value.kind != option_value::single)
			return fail(config_step::trust, "unable to load option 'good_signatures'");
		char *end = nullptr;
		// Base 0 takes the prefixes too: "0x10" is 16 and "010" is 8. Trailing text such as "3x"
		// fails, and so does an empty value, which reads as 0.
		const unsigned long threshold = strtoul(value.text.c_str(), &end, 0);
		if (*end != '\0' || threshold == 0)
			return fail(config_step::trust, "invalid value for option 'good_signatures'");
		expected.threshold = threshold;
		return true;
	}

	bool read_mirrors(uci_section *site)
	{
		if (!read_list(config_step::mirrors, site, "mirror", expected.mirrors))
			return false;
		if (!expected.mirrors.empty())
			return true;
		if (uci_section *branch = resolve_branch()) {
			if (!read_list(config_step::mirrors, branch, "mirror", expected.mirrors))
				return false;
		}
		if (expected.mirrors.empty())
			return fail(config_step::mirrors,
				    "no mirrors configured, and the kestrune branch has none either");
		return true;
	}

	uci_section *require_branch()
	{
		uci_section *branch = resolve_branch();
		if (!branch)
			fail(config_step::trust,
			     "no kestrune branch configured to take the keys and the signature threshold "
			     "from, and none given in the site configuration");
		return branch;
	}

	// The threshold and the keys each come from the site where it has
	// them, from the branch otherwise.
	bool read_trust(uci_section *site)
	{
		// A list under this name counts as not given, so the threshold then comes from the branch
		// instead of failing here.
		const bool site_has_threshold =
			read_option(site, "good_signatures").kind == option_value::single;
		std::vector<std::string> &keys = expected.key_texts;
		if (!read_list(config_step::trust, site, "pubkey", keys))
			return false;
		if (!site_has_threshold) {
			uci_section *branch = require_branch();
			if (!branch || !read_threshold(branch))
				return false;
			return !keys.empty() || read_list(config_step::trust, branch, "pubkey", keys);
		}
		// The branch is needed for the keys before the site's threshold is parsed: with a
		// threshold of "0", no keys and no branch, the expected error is the missing branch.
		if (keys.empty()) {
			uci_section *branch = require_branch();
			if (!branch || !read_list(config_step::trust, branch, "pubkey", keys))
				return false;
		}
		return read_threshold(site);
	}
};

bool is_read_option(const char *name)
{
	return strcmp(name, "mirror") == 0 || strcmp(name, "pubkey") == 0 ||
	       strcmp(name, "good_signatures") == 0;
}

} // namespace

config_expectation expect_configuration(uci_package *site, uci_package *kestrune)
{
	config_expectation expected;
	model_run run{kestrune, expected};
	if (!site) {
		run.fail(config_step::site, "unable to load UCI package vantrel");
		return expected;
	}
	uci_section *settings = find_section(site, "settings");
	if (!settings || strcmp(settings->type, "vantrel") != 0) {
		run.fail(config_step::site, "unable to load UCI settings");
		return expected;
	}
	uci_element *option;
	uci_foreach_element(&settings->options, option) {
		if (!is_read_option(option->name))
			expected.unknown_options++;
	}
	// Trust is read only after the mirrors succeed, otherwise a second failure would overwrite the
	// first.
	if (run.read_mirrors(settings))
		run.read_trust(settings);
	return expected;
}

void expect_enough_keys(config_expectation &expected, size_t key_count)
{
	// An earlier error stands. With a threshold of 3, two keys fail and three pass; an empty key
	// list fails here, as an accepted threshold is at least 1.
	if (expected.failing_step != config_step::none || key_count >= expected.threshold)
		return;
	expected.failing_step = config_step::keys;
	expected.error = "only " + std::to_string(key_count) + " valid public keys, but " +
			 std::to_string(expected.threshold) + " signatures required";
}
