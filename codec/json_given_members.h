// The members of a JSON text as it gave them. json::parse keeps one value per
// key (the last), which is right for almost every reader; a reader that must
// refuse a field given twice looks at the text itself with these, and only
// when the text repeats a key does it read the members in text order.
//
//   const json::Step path[] = {"params", "arguments"};
//   auto text = json::value_text_at(line, path);           // the arguments' own text
//   if (text && json::repeats_a_key(*text)) content = json::parse_as_given(*text);
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "codec/content.h"
#include "platform/error.h"

namespace qm::json {

// One step down a document: an object's key or an array's position.
using Step = std::variant<std::string_view, std::size_t>;

// The text of the value that `path` leads to, as the parser would keep it (of
// a key given twice, the last); absent when the text is no JSON along the way
// or the path leads nowhere.
std::optional<std::string_view> value_text_at(std::string_view document, std::span<const Step> path);

// The text of the first member `key` of the object that `head` begins, read
// no further than that member: the rest of the document may be missing (the
// head of a line too long to keep). Absent when the member is not in the
// head, or its value is not whole there (a number must be followed by a
// comma or the closing brace).
std::optional<std::string_view> leading_member_text(std::string_view head, std::string_view key);

// True when an object anywhere in the value gives a key twice (keys compared
// after their escapes are read). False for text that is no JSON.
bool repeats_a_key(std::string_view value_text);

// The whole document with every member in text order, repeats kept.
Result<codec::Content> parse_as_given(std::string_view text);

}  // namespace qm::json
