// Registration of the in-process benchmarks, from the files in a fixture
// directory made by bench/fixtures.py.
#pragma once

#include <string>

void register_parse_hash(const std::string &fixture_dir);
void register_signatures(const std::string &fixture_dir);
