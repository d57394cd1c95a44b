#include "decisions/slug_rules.h"

#include <algorithm>

#include "base/text.h"

namespace qm::decisions {

namespace {
bool is_slug_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
}  // namespace

std::optional<std::string> parse_slug(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.empty() || t.size() > 64) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), is_slug_char)) return std::nullopt;
  if (t.front() == '-' || t.back() == '-' || t.find("--") != std::string_view::npos) return std::nullopt;
  return std::string(t);
}

bool is_exact_slug(std::string_view text) {
  const auto slug = parse_slug(text);
  return slug && *slug == text;
}

}  // namespace qm::decisions
