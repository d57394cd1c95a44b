// The light readers of workstream notes (charters, jobs, logs): a front-matter
// value read line by line, the body's first "# " title and its first
// paragraph. They never fail; a note without front matter has no values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::services {

// The front matter opens with "---" and a line feed and ends at the first
// line feed followed by "---". Each line is cut at its first ':'; the key is
// compared trimmed; the value is trimmed and stripped of double quotes at
// both ends. An empty value is passed over and the search goes on.
std::optional<std::string> note_frontmatter_value(std::string_view text, std::string_view key);

// What follows the closing "\n---" of a front matter; the whole text when
// there is none.
std::string_view note_body_after_frontmatter(std::string_view text);

// The rest of the first body line that starts with "# ", trimmed.
std::optional<std::string> note_heading_title(std::string_view text);

// The body's first paragraph: lines trimmed, empty lines and '#' lines before
// it skipped, collected until an empty or '#' line, joined with single spaces.
std::string note_first_paragraph(std::string_view text);

}  // namespace qm::services
