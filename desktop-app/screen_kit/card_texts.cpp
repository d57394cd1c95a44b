#include "desktop-app/screen_kit/card_texts.h"

#include <algorithm>
#include <unordered_map>

#include "base/text.h"
#include "base/unicode.h"

namespace qm::desktop {

namespace {

std::vector<std::string_view> split_at_line_feeds(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::string replace_each(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t hit = text.find(from, at);
    out.append(text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at));
    if (hit == std::string_view::npos) return out;
    out.append(to);
    at = hit + from.size();
  }
}

// The first card of each slug, for lookups by slug in one pass.
std::unordered_map<std::string_view, const decisions::desk::QuestionCard*> first_by_slug(
    const std::vector<decisions::desk::QuestionCard>& cards) {
  std::unordered_map<std::string_view, const decisions::desk::QuestionCard*> first;
  first.reserve(cards.size());
  for (const auto& card : cards) first.try_emplace(card.slug, &card);
  return first;
}

}  // namespace

std::string note_body(std::string_view text) {
  const std::vector<std::string_view> lines = split_at_line_feeds(text);
  if (lines.empty() || base::trim(lines[0]) != "---") return std::string(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (base::trim(lines[i]) != "---") continue;
    std::string out;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (j > i + 1) out += '\n';
      out += lines[j];
    }
    return out;
  }
  return std::string(text);
}

std::optional<std::string> first_heading(std::string_view text) {
  for (std::string_view line : split_at_line_feeds(text)) {
    if (line.starts_with("# ")) return std::string(base::trim(line.substr(2)));
  }
  return std::nullopt;
}

YesNo parse_yes_no(const std::optional<std::string>& value) {
  if (!value) return YesNo::unknown;
  std::string_view t = base::trim(*value);
  while (!t.empty() && (t.front() == '\'' || t.front() == '"')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '\'' || t.back() == '"')) t.remove_suffix(1);
  const std::string lower = base::unicode_lower(t);
  if (lower == "yes" || lower == "true") return YesNo::yes;
  if (lower == "no" || lower == "false") return YesNo::no;
  return YesNo::unknown;
}

AskKind parse_ask_kind(const std::optional<std::string>& value) {
  if (!value) return AskKind::none;
  static constexpr std::pair<std::string_view, AskKind> kKinds[] = {
      {"login", AskKind::login},           {"judgment", AskKind::judgment},
      {"setup", AskKind::setup},           {"missing-doc", AskKind::missing_doc},
      {"allocation", AskKind::allocation}, {"favour", AskKind::favour},
      {"payment", AskKind::payment},       {"photos", AskKind::photos},
  };
  const std::string_view k = base::trim(*value);
  for (const auto& [word, kind] : kKinds) {
    if (k == word) return kind;
  }
  return AskKind::none;
}

std::string unescape_html_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out = replace_each(text, "&lt;", "<");
  out = replace_each(out, "&gt;", ">");
  out = replace_each(out, "&quot;", "\"");
  out = replace_each(out, "&#39;", "'");
  return replace_each(out, "&amp;", "&");
}

bool is_strategy(std::string_view text) { return base::trim(text) == "strategy"; }

bool card_in_scope(const decisions::desk::QuestionCard& card, const std::optional<std::string>& studio,
                   const InboxScope& scope) {
  if (card.slug == "setup-business") return false;
  const auto is_map = [&](std::string_view slug) {
    return std::ranges::find(scope.map_slugs, slug) != scope.map_slugs.end();
  };
  const std::string_view books = card.books ? std::string_view(*card.books) : std::string_view();
  if (!scope.books.starts_with("studio:")) {
    if (studio && !base::trim(*studio).empty()) return false;
    if (books.empty() || !is_map(books)) return true;
    return books == scope.books;
  }
  const std::string_view rest = std::string_view(scope.books).substr(7);
  const std::size_t slash = rest.find('/');
  const std::string_view lane = rest.substr(0, slash);
  const bool names_map = slash != std::string_view::npos;
  const std::string_view map = names_map ? rest.substr(slash + 1) : std::string_view();
  if (!studio || base::trim(*studio) != lane) return false;
  const std::string_view trimmed = base::trim(books);
  if (is_map(trimmed)) return names_map && map == trimmed;
  return !names_map;
}

std::vector<std::string> cards_for_focus(const std::vector<decisions::desk::QuestionCard>& summaries,
                                         const std::vector<decisions::desk::QuestionCard>& cards,
                                         std::string_view focus, const std::vector<std::string>& lane_names) {
  // The same rule as the inbox's scopes, with the lanes as the known names.
  const InboxScope scope{std::string(focus), lane_names};
  const auto first = first_by_slug(cards);
  std::vector<std::string> out;
  for (const auto& summary : summaries) {
    auto full = first.find(summary.slug);
    const std::optional<std::string> studio = full != first.end() ? full->second->studio : std::nullopt;
    if (card_in_scope(summary, studio, scope)) out.push_back(summary.slug);
  }
  return out;
}

std::vector<decisions::desk::QuestionCard> cards_by_slug(const std::vector<std::string>& slugs,
                                                         const std::vector<decisions::desk::QuestionCard>& cards) {
  const auto first = first_by_slug(cards);
  std::vector<decisions::desk::QuestionCard> out;
  for (const std::string& slug : slugs) {
    if (auto found = first.find(slug); found != first.end()) out.push_back(*found->second);
  }
  return out;
}

}  // namespace qm::desktop
