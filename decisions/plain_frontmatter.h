// The plain front-matter reader of the household edition's notes (workspace
// note, charters, job files): the note must begin with "---" and a line
// feed, the front matter ends at the first line feed followed by "---", each
// line is cut at its first ':', keys compare after trimming, values are
// trimmed of white space and then of double quotes at both ends, and the
// first non-empty value of the key wins.
//
//   plain_frontmatter_value("---\nname: \"Rovu\"\n---\n", "name")   // "Rovu"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

std::optional<std::string> plain_frontmatter_value(std::string_view text, std::string_view key);

}  // namespace qm::decisions
