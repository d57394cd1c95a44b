#include "decisions/slug_rules.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"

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

std::string slugify(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto d = base::decode_utf8_at(name, i);
    char c = '-';
    if (!d.bad && d.cp < 0x80) {
      const char a = static_cast<char>(d.cp);
      if (a >= 'A' && a <= 'Z') {
        c = static_cast<char>(a - 'A' + 'a');
      } else if ((a >= 'a' && a <= 'z') || (a >= '0' && a <= '9') || a == '_') {
        c = a;
      }
    }
    if (!(c == '-' && out.ends_with('-'))) out.push_back(c);
    i += d.len;
  }
  const size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

}  // namespace qm::decisions
