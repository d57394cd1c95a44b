#include "core-lib/services/registry_index/rebuild_passes.h"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "core-lib/codec/yaml_value.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/frontmatter.h"
#include "core-lib/utils/log.h"
#include "platform/files.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

constexpr const char* kKindFolders[] = {"people", "places", "sources", "eras",   "groups",
                                        "narratives", "questions", "devices", "events"};

// Entries of a folder in listing order; a folder that cannot be listed has
// none, and entries that cannot be read are passed over.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  return entries;
}

bool is_folder(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_directory(ec);
}

std::optional<std::int64_t> entity_mtime(const fs::path& note) {
  std::error_code ec;
  const auto time = fs::last_write_time(note, ec);
  if (ec) return std::nullopt;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::file_clock::to_sys(time).time_since_epoch())
                        .count();
  if (secs < 0) return std::nullopt;
  return secs;
}

// One entity note into its row; false when it gives no row.
bool index_entity_note(Connection& db, const fs::path& note, const std::string& identity) {
  auto text = utils::read_bounded(note, utils::FileKind::note);
  if (!text) return false;
  auto split = utils::split_frontmatter(*text);
  if (!split) return false;
  auto front_matter = codec::yaml::read_value(split->frontmatter);
  if (!front_matter) return false;
  // The rebuild stores the empty type where the single-note writer says "unknown".
  auto row = entity_row(*front_matter, path_text(note), identity, entity_mtime(note), "");
  if (!row) return false;
  (void)write_entity_row(db, *row);  // a failed insert is dropped but still counted
  return true;
}

// The run note and the item notes of one period folder.
void index_period_folder(Connection& db, const fs::path& folder, std::uint32_t& count) {
  std::error_code ec;
  const fs::path run = folder / "run.md";
  if (fs::is_regular_file(run, ec) && write_period_close_rows(db, run)) ++count;
  const fs::path items = folder / "items";
  if (!fs::is_directory(items, ec)) return;
  for (const auto& entry : entries_of(items)) {
    if (entry.path().extension() == ".md" && write_period_close_rows(db, entry.path())) ++count;
  }
}

}  // namespace

std::uint32_t index_entity_notes(Connection& db, const fs::path& registry_dir) {
  std::uint32_t count = 0;
  for (const auto& identity_entry : entries_of(registry_dir)) {
    if (!is_folder(identity_entry)) continue;
    const std::string identity = path_text(identity_entry.path().filename());
    if (identity.starts_with('.') || identity == "_unmapped") continue;
    for (const char* kind : kKindFolders) {
      const fs::path kind_folder = identity_entry.path() / kind;
      std::error_code ec;
      if (!fs::is_directory(kind_folder, ec)) continue;
      for (const auto& entry : entries_of(kind_folder)) {
        if (entry.path().extension() != ".md") continue;
        if (index_entity_note(db, entry.path(), identity)) ++count;
      }
    }
  }
  if (count > 0) log::info(kLogTarget, "Indexed {} entity files during rebuild", count);
  return count;
}

Result<std::uint32_t> index_period_close_notes(Connection& db, const fs::path& registry_dir) {
  if (auto r = db.execute("DELETE FROM period_close_runs"); !r) return fail(r.error());
  if (auto r = db.execute("DELETE FROM period_close_materials"); !r) return fail(r.error());
  if (!registry_dir.has_parent_path()) return 0;
  const fs::path bookkeeping = registry_dir.parent_path() / "Notes" / "bookkeeping";
  std::uint32_t count = 0;
  std::error_code ec;
  if (!fs::is_directory(bookkeeping, ec)) return 0;
  for (const auto& entry : entries_of(bookkeeping)) {
    if (!is_folder(entry)) continue;
    index_period_folder(db, entry.path(), count);
    // A named set of books keeps its periods one level deeper; without this
    // its rows would stay away after the tables were emptied above.
    if (!is_valid_period(path_text(entry.path().filename()))) {
      for (const auto& period : entries_of(entry.path()))
        if (is_folder(period) && is_valid_period(path_text(period.path().filename())))
          index_period_folder(db, period.path(), count);
    }
  }
  if (count > 0) log::info(kLogTarget, "Indexed {} period-close files during rebuild", count);
  return count;
}

}  // namespace qm::index
