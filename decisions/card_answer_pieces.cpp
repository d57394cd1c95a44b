#include "decisions/card_answer_pieces.h"

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/text_rules.h"

namespace qm::decisions {

std::string attachments_note(std::string_view answer, const std::vector<std::string>& names,
                             const TextLocale& page_locale) {
  // The note is the card's answer, kept in its file: no direction marks.
  const TextLocale locale = kept_in_files(page_locale);
  const std::string_view text = base::trim(answer);
  std::vector<std::string> lines;
  for (const auto& name : names) {
    const std::string_view trimmed = base::trim(name);
    if (trimmed.empty() || text.find(name) != std::string_view::npos) continue;
    lines.push_back("- " + std::string(trimmed));
  }
  if (lines.empty()) return std::string(text);
  std::string note = locale_text("app", "attached_label", {}, locale) + ":\n" + join(lines, "\n");
  if (text.empty()) return note;
  return std::string(text) + "\n\n" + note;
}

std::vector<desk::SuggestedAction> suggested_actions_of(std::string_view value) {
  std::vector<desk::SuggestedAction> out;
  std::string_view v = base::trim(value);
  if (v.size() > 1 && v.front() == '[' && v.back() == ']') v = v.substr(1, v.size() - 2);
  if (v.empty()) return out;
  for (std::string_view raw : split_on(v, '|')) {
    if (out.size() >= 3) break;
    const std::string_view piece = base::trim(raw);
    if (piece.empty()) continue;
    desk::SuggestedAction action;
    if (const size_t arrow = piece.find("=>"); arrow != std::string_view::npos) {
      action.label = std::string(base::trim(piece.substr(0, arrow)));
      action.answer = std::string(base::trim(piece.substr(arrow + 2)));
      if (action.label.empty() || action.answer.empty()) continue;
    } else {
      action.label = action.answer = std::string(piece);
    }
    bool seen = false;
    for (const auto& taken : out) seen = seen || taken.label == action.label;
    if (!seen) out.push_back(std::move(action));
  }
  return out;
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  const size_t first = base::decode_utf8_at(text, 0).len;
  return base::unicode_upper(text.substr(0, first)) + base::unicode_lower(text.substr(first));
}

bool is_live_progress(const ProgressRow& row) { return row.status == "processing" && row.age_seconds < 300; }

std::vector<NavItem> shell_nav_items() { return {{"home", "Home"}}; }

std::string default_nav_target() {
  const auto items = shell_nav_items();
  return items.empty() ? "timeline" : items.front().target;
}

std::string_view books_verdict_name(BooksVerdict verdict) {
  switch (verdict) {
    case BooksVerdict::NotEstablished:
      return "NotEstablished";
    case BooksVerdict::NoBooksYet:
      return "NoBooksYet";
    case BooksVerdict::BrandNew:
      return "BrandNew";
    case BooksVerdict::HasWork:
      return "HasWork";
  }
  return "NotEstablished";
}

}  // namespace qm::decisions
