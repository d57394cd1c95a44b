#include "core-lib/services/life/life_view.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core-lib/services/photo_cloud_ids.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "base/text.h"

namespace qm::life {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> story_photo_refs(std::string_view story) {
  std::vector<std::string> refs;
  std::size_t start = 0;
  while (start <= story.size()) {
    std::size_t end = story.find('\n', start);
    std::string_view line = story.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t at = line.find("](photo:");
    if (at != std::string_view::npos) {
      std::string_view rest = base::trim_end(line.substr(at + 8));
      while (rest.ends_with(')')) rest.remove_suffix(1);
      refs.emplace_back(rest);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return refs;
}

}  // namespace

std::optional<std::string> asset_original_filename(std::string_view note) {
  if (!note.starts_with("---\n")) return std::nullopt;
  std::string_view block = note.substr(4);
  if (const std::size_t end = block.find("\n---"); end != std::string_view::npos) block = block.substr(0, end);
  std::size_t start = 0;
  while (start <= block.size()) {
    std::size_t end = block.find('\n', start);
    std::string_view line = block.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("original_filename:")) {
      std::string_view v = base::trim(line.substr(18));
      while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
      while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
      if (v.empty()) return std::nullopt;
      return std::string(v);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<models::LifePiecesView> build_life_pieces_view(const fs::path& life_dir, index::Connection* db,
                                                             std::string_view label, CivilDate today) {
  const std::vector<LifeEvent> events = list_life_events(life_dir);
  const std::vector<LifeEra> eras = read_life_eras(life_dir, today);
  auto entry = load_life_entry(life_dir, label, events, eras);
  if (!entry) return std::nullopt;
  const std::int32_t first_year = first_capture_year(db);
  const DailyCounts counts = db ? daily_capture_counts(*db, entry->period) : DailyCounts{};

  models::LifePiecesView view;
  EntryBody body = split_entry_sections(entry->body);
  view.story = std::move(body.draft);
  for (auto& [h, t] : body.sections) view.working.push_back({std::move(h), std::move(t)});

  std::vector<std::string> refs;
  for (const std::string& child_label : child_period_labels(entry->period, today, first_year, events, eras)) {
    auto child = load_life_entry(life_dir, child_label, events, eras);
    if (!child) continue;
    const models::PieceCounts c = sum_day_counts(counts, child->period);
    models::LifePiece summary = life_entry_summary(*child, c);
    if (summary.photos.empty() && c.photos > 0 && db) {
      if (auto cover = period_cover_photo(*db, child->period)) summary.photos.push_back(std::move(*cover));
    }
    const PeriodKind k = child->period.kind;
    const bool nothing = c.photos == 0 && c.memos == 0;
    if (summary.status == "archive" &&
        (k == PeriodKind::week || (nothing && (k == PeriodKind::decade || k == PeriodKind::year ||
                                               k == PeriodKind::month || k == PeriodKind::day)))) {
      continue;
    }
    if (!summary.photos.empty()) refs.push_back(summary.photos.front());
    view.children.push_back(std::move(summary));
  }

  std::optional<std::string> up = entry->period.kind == PeriodKind::era ? std::optional<std::string>("life")
                                                                        : decisions::parent_period_label(entry->period);
  view.parent = up;
  while (up) {
    auto above = load_life_entry(life_dir, *up, events, eras);
    if (!above) break;
    view.trail.insert(view.trail.begin(), models::TrailStep{*up, life_entry_summary(*above, {}).label});
    up = decisions::parent_period_label(above->period);
  }

  view.piece = life_entry_summary(*entry, sum_day_counts(counts, entry->period));
  for (std::string& r : story_photo_refs(view.story)) refs.push_back(std::move(r));

  if (db) {
    view.clouds = photo_cloud_ids(*db, refs);
    view.copies = services::lookup_photo_cloud_id(*db, refs).value_or(decltype(view.copies){});
    auto stmt = db->prepare_cached(
        "SELECT file_path, captured_at FROM registry_items WHERE photo_uuid = ?1 AND captured_at IS NOT NULL LIMIT 1");
    if (stmt) {
      for (const std::string& uuid : refs) {
        if (view.taken.contains(uuid)) continue;
        stmt->reset();
        if (!stmt->bind(1, uuid)) continue;
        auto row = stmt->step();
        if (!row || !*row) continue;
        index::RowReader r(*stmt);
        const std::string file = r.text(0);
        const std::int64_t at = r.integer(1);
        if (r.failed()) continue;
        std::optional<std::string> name;
        if (auto note = read_text_file(file)) name = asset_original_filename(*note);
        view.taken.emplace(uuid, models::PhotoTaken{at, std::move(name)});
      }
    }
  }
  return view;
}

}  // namespace qm::life
