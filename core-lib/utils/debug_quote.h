// A text as error and log lines quote it: in double quotes, with '"' and
// '\' escaped by a backslash, line feed, carriage return and tab as \n, \r
// and \t, and other control characters as \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace qm::utils {

std::string debug_quoted(std::string_view text);

}  // namespace qm::utils
