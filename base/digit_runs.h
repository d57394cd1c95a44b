// The runs of ASCII digits in a text, each read as an unsigned 64-bit
// number: what version and build texts ("2026.11.21.1230") are compared by.
// Header-only, so the update library can use it without the rest of the
// utilities.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qm::base {

// Every other character separates two runs; a run too large for 64 bits is
// none.
inline std::vector<std::optional<std::uint64_t>> digit_runs(std::string_view text) {
  std::vector<std::optional<std::uint64_t>> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    std::uint64_t value = 0;
    if (std::from_chars(text.data() + i, text.data() + j, value).ec == std::errc()) {
      runs.emplace_back(value);
    } else {
      runs.emplace_back(std::nullopt);
    }
    i = j;
  }
  return runs;
}

}  // namespace qm::base
