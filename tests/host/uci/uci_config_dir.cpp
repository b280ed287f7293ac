/*
 * Gives each UCI test its own temporary directory for configuration files, and turns a loaded
 * package into one line of text that a test can compare. While walking the package it also checks
 * that sections and options point back to their parents.
 */
#include "uci_config_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

void UciConfigDir::SetUp()
{
	std::string pattern = (std::filesystem::temp_directory_path() / "uci-test-XXXXXX").string();
	ASSERT_NE(mkdtemp(pattern.data()), nullptr);
	dir = pattern;
}

void UciConfigDir::TearDown()
{
	std::filesystem::remove_all(dir);
}

void UciConfigDir::write(const std::string &name, const std::string &text)
{
	std::ofstream out(dir + "/" + name, std::ios::binary);
	out << text;
	ASSERT_TRUE(out.good());
}

// An anonymous rule section with one option and one list reads rule @{proto='tcp'
// port=['80','443']}, and sections are joined by a space. Order is that of the package's own
// lists.
std::string describe(uci_package *package)
{
	std::string text;
	uci_element *e;
	uci_foreach_element(&package->sections, e) {
		uci_section *section = uci_to_section(e);
		EXPECT_EQ(section->package, package);
		if (!text.empty())
			text += ' ';
		text += section->type;
		text += ' ';
		// The name of an anonymous section is left out, so expected texts need not know it.
		text += section->anonymous ? "@" : e->name;
		text += '{';
		const char *separator = "";
		uci_element *oe;
		uci_foreach_element(&section->options, oe) {
			uci_option *option = uci_to_option(oe);
			EXPECT_EQ(option->section, section);
			text += separator;
			separator = " ";
			text += oe->name;
			text += '=';
			if (option->type == UCI_TYPE_LIST) {
				text += '[';
				const char *item_separator = "";
				uci_element *item;
				uci_foreach_element(&option->v.list, item) {
					text += item_separator;
					item_separator = ",";
					text += '\'';
					text += item->name;
					text += '\'';
				}
				text += ']';
			} else {
				text += '\'';
				text += option->v.string;
				text += '\'';
			}
		}
		text += '}';
	}
	return text;
}
