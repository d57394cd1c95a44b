#include "core-lib/vault/markdown_entries.h"

#include <system_error>

#include "base/bounded_read.h"
#include "base/text.h"

namespace qm::vault {

namespace fs = std::filesystem;

bool is_markdown_entry(const fs::directory_entry& entry) { return entry.path().extension() == ".md"; }

std::optional<fs::path> markdown_file_path(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!is_markdown_entry(entry) || !entry.is_regular_file(ec)) return std::nullopt;
  return entry.path();
}

std::optional<std::string> markdown_entry_text(const fs::directory_entry& entry) {
  if (!is_markdown_entry(entry)) return std::nullopt;
  auto text = base::read_bounded(entry.path(), base::FileKind::note);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::pair<std::string, std::string>> markdown_entry_name_and_text(const fs::directory_entry& entry) {
  auto text = markdown_entry_text(entry);
  if (!text) return std::nullopt;
  return std::pair(base::lossy_utf8(entry.path().filename().native()), std::move(*text));
}

}  // namespace qm::vault
