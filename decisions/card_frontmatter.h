// Line-based front matter of cards and records.
#pragma once

#include <string>
#include <string_view>

namespace qm::decisions {

// `value` as a YAML double-quoted scalar: backslashes doubled, double quotes
// and line feeds escaped, carriage returns dropped.
std::string yaml_quote(std::string_view value);

}  // namespace qm::decisions
