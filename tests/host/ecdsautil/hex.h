// Hex text to bytes and back, for test fixtures written the way
// Debian's ecdsautils commands print keys and signatures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::optional<std::vector<uint8_t>> from_hex(std::string_view text);
std::string to_hex(const uint8_t *data, size_t len);
