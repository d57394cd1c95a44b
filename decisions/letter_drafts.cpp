#include "decisions/letter_drafts.h"

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

std::string_view trim_blanks_tabs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool starts_letter_paragraph(std::string_view line) {
  for (std::string_view marker : {"- ", "* ", "+ ", "> ", "#"}) {
    if (line.starts_with(marker)) return true;
  }
  size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0) return false;
  const std::string_view rest = line.substr(digits);
  return rest.starts_with(". ") || rest.starts_with(") ");
}

bool starts_with_ascii_folded(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && base::ascii_lower(line.substr(0, prefix.size())) == base::ascii_lower(prefix);
}

}  // namespace

std::vector<std::string> letter_paragraphs(std::string_view body) {
  std::vector<std::string> out;
  std::string current;
  bool open = false;
  bool last_hard = false;
  const auto finish = [&] {
    if (open) {
      const std::string_view t = base::trim(current);
      if (!t.empty()) out.emplace_back(t);
    }
    current.clear();
    open = false;
    last_hard = false;
  };
  for (std::string_view line : split_on(body, '\n')) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    const bool hard = line.ends_with('\\') || line.ends_with("  ");
    if (line.ends_with('\\')) line.remove_suffix(1);
    const std::string_view content = trim_blanks_tabs(line);
    if (content.empty()) {
      finish();
      continue;
    }
    if (starts_letter_paragraph(content)) finish();
    if (open) current += last_hard ? "\n" : " ";
    current += content;
    open = true;
    last_hard = hard;
  }
  finish();
  return out;
}

std::optional<std::string> labelled_value(std::string_view line, std::string_view label) {
  const std::string_view t = base::trim(line);
  const std::string prefix = std::string(label) + ":";
  if (!starts_with_ascii_folded(t, prefix)) return std::nullopt;
  std::string_view value = base::trim(t.substr(prefix.size()));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return non_empty_trimmed(value);
}

std::optional<std::string> letter_field_value(std::string_view line, std::string_view name) {
  std::string_view t = base::trim(line);
  while (t.size() >= 2 && (t.starts_with("- ") || t.starts_with("* "))) t = base::trim(t.substr(1));
  const std::string n(name);
  for (const std::string& prefix : {"**" + n + ":**", "**" + n + "**:", n + ":"}) {
    if (starts_with_ascii_folded(t, prefix)) return non_empty_trimmed(t.substr(prefix.size()));
  }
  return std::nullopt;
}

std::optional<std::string> non_empty_trimmed(std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> salutation_name(std::string_view name) {
  std::string_view t = base::trim(name);
  size_t cut = t.size();
  for (std::string_view stop : {"\xC2\xB7", "|", "(", ")", ",", "\xE2\x80\x93", "\xE2\x80\x94", "/", ";"}) {
    cut = std::min(cut, t.find(stop));
  }
  t = base::trim(t.substr(0, cut));
  for (size_t i = 0; i < t.size();) {
    const auto c = base::decode_utf8_at(t, i);
    if (!c.bad && base::is_alphabetic(c.cp)) return std::string(t);
    i += c.len;
  }
  return std::nullopt;
}

std::string salutation(std::string_view name) {
  const auto who = salutation_name(name);
  return who ? "Dear " + *who + "," : "Hello,";
}

}  // namespace qm::decisions
