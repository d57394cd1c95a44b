#include "core-lib/services/setup/areas_overview.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/services/areas/areas_file.h"
#include "core-lib/services/note_fields.h"
#include "core-lib/services/round_lookups.h"
#include "core-lib/services/setup/setup_set_cards.h"
#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/services/setup/setup_record.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "base/edition_in_force.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/vault/note_rewrites.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "decisions/help_list.h"
#include "decisions/question_reading.h"

namespace qm::services {

namespace fs = std::filesystem;
using base::Edition;
using models::CardSummary;
using models::WorkstreamSummary;

namespace {

constexpr std::string_view kFirstAnswerSub =
    "Each one says the one thing I need to know first. Answer them one at a time.";

std::vector<std::string> inline_list(std::string_view text, std::string_view key) {
  std::vector<std::string> out;
  const auto value = decisions::frontmatter_field(text, key);
  if (!value) return out;
  std::string_view v = base::trim(*value);
  while (!v.empty() && v.front() == '[') v.remove_prefix(1);
  while (!v.empty() && v.back() == ']') v.remove_suffix(1);
  for (;;) {
    const auto comma = v.find(',');
    std::string_view piece = base::trim(v.substr(0, comma));
    for (char q : {'"', '\''}) {
      while (!piece.empty() && piece.front() == q) piece.remove_prefix(1);
      while (!piece.empty() && piece.back() == q) piece.remove_suffix(1);
    }
    if (!piece.empty()) out.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  return out;
}

const WorkstreamSummary* find_workstream(const std::vector<WorkstreamSummary>& all,
                                         const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const auto& w : all) {
    if (w.name == *name) return &w;
  }
  return nullptr;
}

struct Card {
  CardSummary summary;
  std::optional<std::string> set;  // none: the card belongs to no set
};

Card card_summary(const std::string& slug, std::string_view text, const std::vector<WorkstreamSummary>& all) {
  CardSummary c;
  c.slug = slug;
  const decisions::CardFields fields = decisions::read_card_fields(text);
  c.question = fields.question.value_or("");
  c.note = decisions::trimmed_unless_blank(fields.note);
  c.kind = decisions::trimmed_unless_blank(fields.kind);
  c.tap_only = c.kind && base::trim(*c.kind) == "consent";
  c.workstream = decisions::trimmed_unless_blank(fields.workstream);
  const WorkstreamSummary* ws = find_workstream(all, c.workstream);
  if (ws) c.area = ws->area;
  c.books = decisions::trimmed_unless_blank(fields.books);
  if (!c.books && ws && !ws->set.empty()) c.books = ws->set;
  c.list = decisions::trimmed_unless_blank(fields.list);
  c.review = decisions::trimmed_unless_blank(fields.review);
  if (fields.suggested_actions) c.suggested_actions = split_suggested_actions(*fields.suggested_actions);
  c.asked_at = decisions::trimmed_unless_blank(fields.asked_at);
  Card card{std::move(c), std::nullopt};
  if (auto books = decisions::trimmed_unless_blank(fields.books)) {
    card.set = *books;
  } else if (ws) {
    card.set = ws->set;
  }
  return card;
}

// Cards without a workstream first, newest first (undated last); then the
// workstreams' cards, oldest first (undated first).
void sort_cards(std::vector<Card>& cards) {
  std::stable_sort(cards.begin(), cards.end(), [](const Card& a, const Card& b) {
    const bool aw = a.summary.workstream.has_value();
    const bool bw = b.summary.workstream.has_value();
    if (aw != bw) return !aw;
    const auto& x = a.summary.asked_at;
    const auto& y = b.summary.asked_at;
    if (!aw) {
      if (x.has_value() != y.has_value()) return x.has_value();
      return x && *x > *y;
    }
    if (x.has_value() != y.has_value()) return !x.has_value();
    return x && *x < *y;
  });
}

BooksKind books_kind_for(Edition edition) {
  if (edition == Edition::Hearthly) return BooksKind::hearthly;
  if (edition == Edition::Pennyrook) return BooksKind::money;
  return BooksKind::bookkeeping;
}

std::vector<models::SetEntry> set_choices(const fs::path& vault, Edition edition) {
  std::vector<models::SetEntry> sets;
  for (const BookSet& s : list_book_sets(vault, books_kind_for(edition))) {
    if (s.slug.empty()) continue;
    if (std::any_of(sets.begin(), sets.end(), [&](const auto& e) { return e.slug == s.slug; })) continue;
    sets.push_back({s.slug, s.name, 0});
  }
  if (sets.empty()) return sets;
  std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) {
    const std::string x = base::ascii_lower(a.name);
    const std::string y = base::ascii_lower(b.name);
    return x != y ? x < y : a.slug < b.slug;
  });
  sets.insert(sets.begin(), models::SetEntry{"", "Personal", 0});
  return sets;
}

models::AreaView area_view(const AreaEntry& area, const std::vector<WorkstreamSummary>& workstreams,
                           const std::vector<CardSummary>& needs_you) {
  models::AreaView view{area.slug, area.name, area.tabs, {}, 0};
  for (const auto& w : workstreams) {
    if (w.area == area.slug) view.workstreams.push_back(w);
  }
  view.waiting = static_cast<std::uint64_t>(
      std::count_if(needs_you.begin(), needs_you.end(), [&](const CardSummary& c) { return c.area == area.slug; }));
  return view;
}

}  // namespace

std::string_view edition_bundle_id(Edition edition) {
  static constexpr std::string_view kIds[] = {
      "app.quillmoor.desktop", "app.tonewell.desktop", "ai.fennick.desktop",    "app.hearthly.desktop",
      "app.pennyrook.desktop", "app.lurewell.desktop", "app.tallyfern.desktop",
  };
  return kIds[static_cast<std::size_t>(edition)];
}

std::vector<std::pair<std::string, std::string>> open_question_cards(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& card : read_vault_question_cards(folder)) {
    if (decisions::question_card_is_listed_open(card.text))
      out.emplace_back(std::move(card.name), std::move(card.text));
  }
  return out;
}

std::optional<std::uint64_t> count_open_cards(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder / "Registry", ec)) return std::nullopt;
  return open_question_cards(folder).size();
}

std::optional<models::FirstAnswer> first_answer_view(const fs::path& vault, Edition edition,
                                                     const std::vector<CardSummary>& cards) {
  const auto text =
      qm::vault::read_note_text(vault / "Notes" / std::string(base::edition_folder_word(edition)) / "first-answer.md");
  if (!text || cards.empty()) return std::nullopt;
  const std::vector<std::string> things = inline_list(*text, "things");
  if (things.empty()) return std::nullopt;
  const bool named = std::any_of(cards.begin(), cards.end(), [&](const CardSummary& c) {
    return c.workstream && std::find(things.begin(), things.end(), *c.workstream) != things.end();
  });
  if (!named) return std::nullopt;
  const auto had = decisions::frontmatter_field(*text, "had_words");
  const bool had_words = had && base::trim(*had) == "true";
  models::FirstAnswer view;
  view.left_out = inline_list(*text, "left_out");
  view.title = decisions::first_answer_things_line(had_words, things.size());
  view.sub = std::string(kFirstAnswerSub);
  view.left_out_line = decisions::first_answer_left_out_line(view.left_out);
  view.things = things;
  return view;
}

models::AreasOverview areas_overview(const fs::path& vault, Edition edition, const fs::path& home,
                                     const std::optional<std::string>& requested_set) {
  models::AreasOverview o;
  o.sets = set_choices(vault, edition);
  const bool requested_known = requested_set && std::any_of(o.sets.begin(), o.sets.end(),
                                                            [&](const auto& s) { return s.slug == *requested_set; });
  o.set = requested_known ? *requested_set : (o.sets.empty() ? std::string() : o.sets.front().slug);

  const std::vector<AreaEntry> areas = read_areas(vault, edition);
  const std::vector<WorkstreamSummary> workstreams = list_workstreams(vault, edition);
  std::vector<Card> cards;
  for (const auto& [slug, text] : open_question_cards(vault)) cards.push_back(card_summary(slug, text, workstreams));
  sort_cards(cards);
  for (auto& choice : o.sets) {
    choice.waiting = static_cast<std::uint64_t>(
        std::count_if(cards.begin(), cards.end(), [&](const Card& c) { return c.set == choice.slug; }));
  }

  const bool filter = o.sets.size() >= 2;
  std::vector<AreaEntry> shown_areas;
  for (const auto& a : areas) {
    if (!filter || a.set == o.set) shown_areas.push_back(a);
  }
  std::vector<WorkstreamSummary> shown_workstreams;
  for (const auto& w : workstreams) {
    if (!filter || w.set == o.set) shown_workstreams.push_back(w);
  }
  for (auto& c : cards) {
    if (!filter || !c.set || *c.set == o.set) o.needs_you.push_back(std::move(c.summary));
  }

  for (const auto& a : shown_areas) {
    if (a.runs.kind == AreaRuns::Kind::here) o.run_here.push_back(area_view(a, shown_workstreams, o.needs_you));
    // An area still in tabs has no workstreams of its own: a workstream in it
    // is shown among the unplaced ones.
    if (a.runs.kind == AreaRuns::Kind::unset) o.still_tabs.push_back(area_view(a, {}, o.needs_you));
    if (a.runs.kind != AreaRuns::Kind::app || a.runs.app == edition) continue;
    const std::string app(base::edition_folder_word(a.runs.app));
    auto group = std::find_if(o.handed_to.begin(), o.handed_to.end(), [&](const auto& h) { return h.app == app; });
    if (group == o.handed_to.end()) {
      models::AppHandOver h{app,
                            std::string(base::edition_display_name(a.runs.app)),
                            std::string(edition_bundle_id(a.runs.app)),
                            {},
                            std::nullopt};
      std::error_code ec;
      const fs::path app_vault = home / std::string(h.app_name);
      if (!home.empty() && fs::is_directory(app_vault, ec)) h.waiting = count_open_cards(app_vault);
      o.handed_to.push_back(std::move(h));
      group = o.handed_to.end() - 1;
    }
    group->areas.push_back(a.name);
  }
  for (const auto& w : shown_workstreams) {
    const bool placed = w.area && std::any_of(o.run_here.begin(), o.run_here.end(),
                                              [&](const models::AreaView& v) { return v.slug == *w.area; });
    if (!placed) o.unplaced.push_back(w);
  }

  std::error_code ec;
  const bool areas_file = fs::is_regular_file(areas_file_path(vault, edition), ec);
  const bool card_has_list =
      std::any_of(o.needs_you.begin(), o.needs_you.end(), [](const CardSummary& c) { return c.list.has_value(); });
  if (o.set.empty()) {
    o.first_answer = first_answer_view(vault, edition, o.needs_you);
    o.has_areas = areas_file || card_has_list;
    if (setup_picked_not_read(vault, edition)) o.getting_ready = std::string(kGettingReadyText);
    o.setting_up = setup_progress_line(vault, edition);
    if (auto list = read_help_list(vault)) o.help_ticked = decisions::ticked_help_items(*list);
  } else {
    o.has_areas = card_has_list || (areas_file && !shown_areas.empty());
    if (shown_areas.empty() && setup_card_answered(vault, "setup-set-" + o.set)) {
      o.getting_ready = std::string(kGettingReadyText);
    }
  }
  return o;
}

}  // namespace qm::services
