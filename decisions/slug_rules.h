// The slug rule for names the system makes folders and sessions of
// (workstreams, rounds): 1 to 64 characters of a-z, 0-9 and '-', no '-' at
// either end and no "--".
//
//   if (!is_exact_slug(name)) return refuse();   // "Bad_Name", "a--b", " a" are refused
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

// The trimmed text when it is a slug; nothing otherwise.
std::optional<std::string> parse_slug(std::string_view text);

// True when the text is a slug exactly as given (no trimming needed).
bool is_exact_slug(std::string_view text);

}  // namespace qm::decisions
