#include "decisions/maps/drawing_inputs.h"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/life_periods.h"
#include "decisions/maps/map_scan.h"
#include "decisions/maps/round_status.h"
#include "decisions/text_rules.h"
#include "decisions/text_tables.h"

namespace qm::decisions::maps {

std::vector<std::string> map_team_members(const Summary& summary) {
  std::vector<std::string> out;
  for (const Cell& cell : summary.cells) {
    if (cell.sector != "team") continue;
    for (const auto& [owner, n] : cell.by_owner) out.push_back(owner);
  }
  return out;
}

bool sector_unseen(const Summary& summary, std::string_view sector) {
  for (std::int64_t ring = 1; ring <= 8; ++ring) {
    const auto first = std::find_if(summary.cells.begin(), summary.cells.end(),
                                    [&](const Cell& c) { return c.sector == sector && c.ring == ring; });
    if (first != summary.cells.end() && first->count.state != "unknown") return false;
  }
  return true;
}

std::vector<std::string> unseen_sectors(const Summary& summary) {
  std::vector<std::string> out;
  for (const std::string& sector : summary.sectors) {
    if (sector_unseen(summary, sector)) out.push_back(sector);
  }
  return out;
}

std::string drawing_id_slug(std::string_view text) {
  std::string out;
  for (char c : base::unicode_lower(text)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep)
      out.push_back(c);
    else if (!out.empty() && out.back() != '-')
      out.push_back('-');
  }
  while (out.ends_with('-')) out.pop_back();
  return out;
}

std::optional<CollapsedPlaceNode> collapsed_place_node(const Asset& asset) {
  if (!asset.pieces) return std::nullopt;
  return CollapsedPlaceNode{asset.pieces->count, "a:" + asset.slug, asset.pieces->what, asset.pieces->source};
}

GraphTexts graph_texts(const MapVocabulary& vocabulary) {
  GraphTexts texts;
  texts.first_seen_label = vocabulary.first_seen_label;
  for (const auto& [key, label] : vocabulary.sectors) texts.sectors[key] = label;
  for (const auto& [key, hint] : vocabulary.sector_hints) texts.sector_hints[key] = hint;
  return texts;
}

GraphTexts graph_texts(const MapVocabulary& vocabulary, const TextLocale& locale) {
  GraphTexts texts = graph_texts(vocabulary);
  texts.locale = locale.language;
  const std::pair<std::string GraphTexts::*, std::string_view> fields[] = {
      {&GraphTexts::anonymous_party, "mv_graph_anonymous"},
      {&GraphTexts::planned_item, "mv_graph_planned"},
      {&GraphTexts::archived_item, "mv_graph_archived"},
      {&GraphTexts::item_not_owned, "mv_graph_not_ours"},
      {&GraphTexts::more_items, "mv_graph_more_items"},
      {&GraphTexts::pages, "mv_graph_pages"},
      {&GraphTexts::pieces, "mv_graph_pieces"},
      {&GraphTexts::past_arrow, "mv_graph_past"},
      {&GraphTexts::today_and_future, "mv_graph_today_future"},
      {&GraphTexts::rate_unit, "mv_graph_rate_unit"},
      {&GraphTexts::people_heading, "mv_graph_people"},
      {&GraphTexts::quiet_pages, "mv_graph_quiet_pages"},
      {&GraphTexts::quiet_pieces, "mv_graph_quiet_pieces"},
      {&GraphTexts::counted_not_named, "mv_graph_counted"},
      {&GraphTexts::more, "mv_graph_more"},
      {&GraphTexts::unknown_start, "mv_graph_start_unknown"},
      {&GraphTexts::since, "mv_graph_since"},
  };
  for (const auto& [field, key] : fields) {
    if (auto text = lookup_text("map", key, locale)) texts.*field = std::string(*text);
  }
  return texts;
}

std::string date_label(const GraphTexts& texts, std::string_view date, std::string_view reference) {
  const bool show_year = !(reference.size() >= 4 && date.size() >= 4 && reference.substr(0, 4) == date.substr(0, 4));
  const std::string_view head = date.substr(0, std::min<size_t>(10, date.size()));
  if (date.size() < 10 || head[4] != '-' || head[7] != '-') return std::string(date);
  const auto year = parse_signed(head.substr(0, 4));
  const auto month = parse_unsigned(head.substr(5, 2));
  const auto day = parse_unsigned(head.substr(8, 2));
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::string(date);
  if (parse_iso_date(head)) {
    if (auto local = format_local_date(locale_chain(texts.locale), show_year ? 2 : 1, *year, static_cast<int>(*month),
                                       static_cast<int>(*day))) {
      return *local;
    }
  }
  return short_date_label(date, reference);
}

std::vector<std::string> label_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view word : split_on(text, ' ')) {
    if (word.empty()) {
      out.emplace_back();
      continue;
    }
    const base::Utf8Char first = base::decode_utf8_at(word, 0);
    out.push_back(base::unicode_upper(word.substr(0, first.len)) + base::unicode_lower(word.substr(first.len)));
  }
  return out;
}

std::string field_label(const GraphTexts& texts, std::string_view key) {
  if (const auto it = texts.sectors.find(std::string(key)); it != texts.sectors.end()) return it->second;
  return join(label_words(replace_all(std::string(key), "_", " ")), " ");
}

NetworkViewInput network_view_input(const MapScreen& screen) {
  const Summary& s = screen.summary;
  NetworkViewInput input;
  input.sectors = s.sectors;
  const auto members = map_team_members(s);
  const std::set<std::string> owners(members.begin(), members.end());
  input.team_owners.assign(owners.begin(), owners.end());
  input.not_counted = unseen_sectors(s);
  return input;
}

}  // namespace qm::decisions::maps
