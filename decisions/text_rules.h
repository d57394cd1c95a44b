// Small text steps the decision modules share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::decisions {

// Every occurrence of `from` (not empty) replaced by `to`, left to right.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Every occurrence of `from` that stands as a whole word of the Latin
// alphabet (no Latin letter, digit or "_" right before or after it)
// replaced by `to`; a letter of another script beside it does not join it.
std::string replace_word(std::string_view text, std::string_view from, std::string_view to);

// The words of `text` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text);

// The lines of `text`, cut at line feeds, each without a carriage return at
// its end. A text that ends with a line feed has no empty last line; an empty
// text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// The pieces of `text` between every `separator` (one piece for a text
// without it, an empty piece at each end it starts or ends with).
std::vector<std::string_view> split_on(std::string_view text, char separator);

// True when the first character of `text` is Unicode white space.
bool starts_with_white_space(std::string_view text);

// `text` joined with `separator` between the pieces.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

}  // namespace qm::decisions
