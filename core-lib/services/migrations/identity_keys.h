// Identity keys in asset-note front matter: when notes move into an
// identity's iCloud source folder their front matter must name the identity
// (`identity`), the source (`registry_source: cloud`) and the provider
// (`registry_provider: icloud`), and lose the old `account_id`. Line-based, no
// YAML parsing: every other byte stays (the closing line's own line end and
// the body included), except that front-matter line ends become "\n" and
// blank lines right after the opening "---" go.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::migrations {

// `line` with its leading white space removed: `key:` or `key :` at its start;
// never a list item ("- ...").
bool is_frontmatter_key_line(std::string_view line, std::string_view key);

// The note's text with the identity keys set; unchanged without a complete
// front-matter block.
std::string set_identity_frontmatter(std::string_view text, std::string_view identity_id);

// Applies set_identity_frontmatter to every .md note under `folder` (links not
// followed), rewriting atomically only the notes whose text changes. Notes or
// folders that cannot be read and failed writes are passed over.
void rewrite_identity_in_folder(const std::filesystem::path& folder, std::string_view identity_id);

}  // namespace qm::migrations
