// The slug rule for names the system makes folders and sessions of
// (workstreams, rounds): 1 to 64 characters of a-z, 0-9 and '-', no '-' at
// either end and no "--"; and the loose slug made of any name.
//
//   if (!is_exact_slug(name)) return refuse();   // "Bad_Name", "a--b", " a" are refused
//   std::string file = slugify("My Project 2");   // "my-project-2"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

// The trimmed text when it is a slug; nothing otherwise.
std::optional<std::string> parse_slug(std::string_view text);

// True when the text is a slug exactly as given (no trimming needed).
bool is_exact_slug(std::string_view text);

// ASCII letters lower-cased, digits and "_" kept, everything else one "-",
// no "-" at the ends. May be empty.
std::string slugify(std::string_view name);

}  // namespace qm::decisions
