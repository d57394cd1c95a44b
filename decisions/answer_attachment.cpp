#include "decisions/answer_attachment.h"

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/language.h"

namespace qm::decisions {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_safe_file_name(std::string_view name) {
  const std::string_view t = base::trim(name);
  if (t.empty() || t.size() > 200) return false;
  if (t.find_first_of("/\\:") != std::string_view::npos || t.starts_with('.')) return false;
  for (char c : t) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string attachment_folder(std::string_view card_slug) {
  const std::string_view slug = base::trim(card_slug);
  if (slug == "_steer") return "attachments/steers";
  return "attachments/" + std::string(slug);
}

std::optional<std::string> attachment_problem(std::string_view name, std::uint64_t size, const TextLocale& locale) {
  if (size == 0) return locale_text("app", "attach_empty", {{"name", std::string(name)}}, locale);
  if (size > kAttachmentLimitBytes) {
    return locale_text("app", "attach_too_large", {{"name", std::string(name)}, {"limit", "25"}}, locale);
  }
  return std::nullopt;
}

std::string attachment_file_name(std::string_view given_name, std::string_view prefix) {
  const size_t sep = given_name.find_last_of("/\\");
  const std::string_view part = base::trim(sep == std::string_view::npos ? given_name : given_name.substr(sep + 1));
  // Characters, kept as UTF-8 pieces so the 80-character cut is by character.
  std::vector<std::string> chars;
  for (size_t i = 0; i < part.size();) {
    const auto d = base::decode_utf8_at(part, i);
    const bool keep = !d.bad && (d.cp == '.' || d.cp == '_' || base::is_alphabetic(d.cp) || base::is_numeric(d.cp));
    if (keep) {
      chars.emplace_back(part.substr(i, d.len));
    } else if (chars.empty() || chars.back() != "-") {
      chars.emplace_back("-");
    }
    i += d.len;
  }
  size_t first = 0, last = chars.size();
  while (first < last && (chars[first] == "-" || chars[first] == ".")) ++first;
  while (last > first && (chars[last - 1] == "-" || chars[last - 1] == ".")) --last;
  std::vector<std::string> name(chars.begin() + static_cast<std::ptrdiff_t>(first),
                                chars.begin() + static_cast<std::ptrdiff_t>(last));
  if (name.empty()) return std::string(prefix) + "-file";
  if (name.size() > 80) {
    size_t dot = name.size();
    for (size_t i = name.size(); i-- > 0;) {
      if (name[i] == ".") {
        dot = i;
        break;
      }
    }
    size_t ext_bytes = 0;
    for (size_t i = dot; i < name.size(); ++i) ext_bytes += name[i].size();
    if (dot == name.size() || ext_bytes > 10) dot = name.size();
    const size_t ext_chars = name.size() - dot;
    std::vector<std::string> cut(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(80 - ext_chars));
    cut.insert(cut.end(), name.begin() + static_cast<std::ptrdiff_t>(dot), name.end());
    name = std::move(cut);
  }
  std::string out = std::string(prefix) + "-";
  for (const auto& c : name) out += c;
  return out;
}

bool is_valid_period(std::string_view label) {
  if (label.size() < 4 || !is_digit(label[0]) || !is_digit(label[1]) || !is_digit(label[2]) || !is_digit(label[3])) {
    return false;
  }
  if (label.size() == 4) return true;
  if (label.size() != 7 || label[4] != '-') return false;
  if (is_digit(label[5])) return is_digit(label[6]);
  return (label[5] == 'Q' || label[5] == 'q') && is_digit(label[6]);
}

std::optional<std::string> frontmatter_value(std::string_view note_text, std::string_view key) {
  return trimmed_unless_blank(frontmatter_field(note_text, key));
}

}  // namespace qm::decisions
