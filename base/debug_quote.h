// A text as error and log lines quote it, the one debug form of a text: in
// double quotes, with '"' and '\' escaped by a backslash, line feed, carriage
// return, tab and NUL as \n, \r, \t and \0, other control characters and
// code points that do not print as \u{hex}, and so is a combining mark with
// nothing printed before it to hold it. Bytes that are not UTF-8 stay as
// they are.
//
//   fmt::format("unknown kind {}", debug_quoted("a\tb"))   // unknown kind "a\tb"
#pragma once

#include <string>
#include <string_view>

namespace qm::base {

std::string debug_quoted(std::string_view text);

}  // namespace qm::base
