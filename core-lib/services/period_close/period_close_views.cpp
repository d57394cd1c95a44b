#include "core-lib/services/period_close/period_close_views.h"

#include <algorithm>
#include <system_error>

#include "codec/codec.h"
#include "core-lib/services/period_close/book_sets.h"
#include "core-lib/services/list_steps.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "decisions/answer_attachment.h"

namespace qm::services {

namespace fs = std::filesystem;
using codec::yaml::Value;

namespace {

const Value* through_tag(const Value* v) {
  while (v && v->kind == Value::Kind::Tagged && !v->items.empty()) v = &v->items.front();
  return v;
}

// A non-empty text value of the key, read through a tag.
std::optional<std::string> text_of(const Value& map, std::string_view key) {
  const Value* v = through_tag(map.find(key));
  if (!v || v->kind != Value::Kind::String || v->text.empty()) return std::nullopt;
  return v->text;
}

// The interruptions as the front matter holds them: a text with a JSON list,
// or the YAML list this system's own recorder writes. Anything else is none.
std::vector<models::Interruption> interruptions_of(const Value& map) {
  const Value* v = through_tag(map.find("interruptions"));
  if (!v) return {};
  if (v->kind == Value::Kind::String) {
    auto list = codec::read_from_text<std::vector<models::Interruption>>(v->text);
    return list ? std::move(*list) : std::vector<models::Interruption>{};
  }
  if (v->kind != Value::Kind::Sequence) return {};
  std::vector<models::Interruption> out;
  for (const Value& item : v->items) {
    auto started = text_of(item, "started");
    auto stopped = text_of(item, "stopped");
    if (!started || !stopped) return {};
    out.push_back({std::move(*started), std::move(*stopped)});
  }
  return out;
}

bool is_folder(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec) && !ec;
}

}  // namespace

Value read_note_frontmatter(const fs::path& note) {
  Value empty;
  empty.kind = Value::Kind::Mapping;
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return empty;
  auto split = base::split_frontmatter(*text);
  if (!split) return empty;
  auto map = codec::yaml::read_mapping(split->frontmatter);
  return map && map->kind == Value::Kind::Mapping ? std::move(*map) : empty;
}

std::optional<models::RunSummary> read_run_summary(const fs::path& vault, const std::optional<std::string>& books,
                                                   std::string_view period) {
  fs::path folder = vault / "Notes" / "bookkeeping";
  if (books && !books->empty()) folder /= *books;
  const fs::path run = folder / std::string(period) / "run.md";
  std::error_code ec;
  if (!fs::exists(run, ec) || ec) return std::nullopt;
  const Value fm = read_note_frontmatter(run);
  models::RunSummary out;
  out.period = text_of(fm, "period").value_or(std::string(period));
  out.books = books && !books->empty() ? books : text_of(fm, "books");
  out.status = text_of(fm, "status");
  out.phase = text_of(fm, "phase");
  out.current_activity = text_of(fm, "current_activity");
  out.started_at = text_of(fm, "started_at");
  out.updated_at = text_of(fm, "updated_at");
  out.closed_via = text_of(fm, "closed_via");
  out.interruptions = interruptions_of(fm);
  return out;
}

std::vector<models::RunSummary> list_period_close_runs(const fs::path& vault) {
  std::vector<models::RunSummary> runs;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(vault / "Notes" / "bookkeeping", ec)) {
    if (!is_folder(entry)) continue;
    const std::string name = entry.path().filename().string();
    if (name == "books") continue;
    if (decisions::is_valid_period(name)) {
      if (auto run = read_run_summary(vault, std::nullopt, name)) runs.push_back(std::move(*run));
      continue;
    }
    std::error_code inner;
    for (const auto& period : fs::directory_iterator(entry.path(), inner)) {
      const std::string label = period.path().filename().string();
      if (!is_folder(period) || !decisions::is_valid_period(label)) continue;
      if (auto run = read_run_summary(vault, name, label)) runs.push_back(std::move(*run));
    }
  }
  std::ranges::stable_sort(runs, [](const auto& a, const auto& b) { return a.period > b.period; });
  return runs;
}

std::optional<models::RoundSummary> read_period_close_round(const fs::path& vault) {
  auto text = base::read_bounded(vault / "Notes" / "bookkeeping" / "round.md", base::FileKind::note);
  if (!text) return std::nullopt;
  Value fm;
  if (auto split = base::split_frontmatter(*text)) {
    if (auto map = codec::yaml::read_mapping(split->frontmatter); map && map->kind == Value::Kind::Mapping)
      fm = std::move(*map);
  }
  models::RoundSummary out;
  out.status = text_of(fm, "status");
  out.current_activity = text_of(fm, "current_activity");
  out.swept_from = text_of(fm, "swept_from");
  out.swept_to = text_of(fm, "swept_to");
  out.scanned = text_of(fm, "scanned");
  out.produced = text_of(fm, "produced");
  if (auto list = text_of(fm, "destinations")) {
    if (auto read = codec::read_from_text<std::vector<models::RoundDestination>>(*list)) out.destinations = *read;
  }
  out.started_at = text_of(fm, "started_at");
  out.updated_at = text_of(fm, "updated_at");
  return out;
}

std::vector<models::RoundDestination> period_close_scope(const std::vector<models::RunSummary>& runs) {
  std::vector<models::RoundDestination> out = round_destinations(runs);
  std::ranges::stable_sort(out, [](const auto& a, const auto& b) {
    if (a.period != b.period) return a.period < b.period;
    return a.books < b.books;  // none orders before any text
  });
  return out;
}

std::vector<models::SetSummary> bookkeeping_set_summaries(const fs::path& vault) {
  std::vector<models::SetSummary> out;
  for (BookSet& set : list_bookkeeping_sets(vault))
    out.push_back({.slug = std::move(set.slug), .name = std::move(set.name), .recipient = std::move(set.recipient)});
  return out;
}

}  // namespace qm::services
