#include "decisions/plain_frontmatter.h"

#include "core-lib/utils/text.h"

namespace qm::decisions {

std::optional<std::string> plain_frontmatter_value(std::string_view text, std::string_view key) {
  if (!text.starts_with("---\n")) return std::nullopt;
  std::string_view rest = text.substr(4);
  // The closing line may directly follow the opening one.
  const std::size_t close = rest.starts_with("---") ? 0 : rest.find("\n---");
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view block = rest.substr(0, close);
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || utils::trim(line.substr(0, colon)) != key) continue;
    std::string_view value = utils::trim(line.substr(colon + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace qm::decisions
