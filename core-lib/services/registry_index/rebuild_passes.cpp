#include "core-lib/services/registry_index/rebuild_passes.h"

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "codec/yaml_value.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "platform/files.h"

namespace qm::index {
namespace fs = std::filesystem;
namespace {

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
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time).time_since_epoch())
          .count();
  if (secs < 0) return std::nullopt;
  return secs;
}

// One entity note into its row; false when it gives no row.
bool index_entity_note(Connection& db, const fs::path& note, const std::string& identity) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return false;
  // The rebuild stores the empty type where the single-note writer says "unknown".
  auto row = entity_row_of_text(*text, path_text(note), identity, entity_mtime(note), "");
  if (!row || !*row) return false;
  (void)write_entity_row(db, **row);  // a failed insert is dropped but still counted
  return true;
}

// Listing of one bookkeeping folder. A folder that cannot be listed (or
// whose listing breaks off) is warned about and counted: its notes would
// otherwise drop out of the period-close tables without a word.
std::vector<fs::directory_entry> bookkeeping_entries(const fs::path& folder, PeriodCloseScan& scan) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (ec) {
    ++scan.unreadable;
    log::warn(kLogTarget, "Skipping bookkeeping folder {}, which cannot be listed: {}", log::quoted(folder.native()),
              Error::from_errno(ec.value()).display());
  }
  return entries;
}

// Whether `path` is of `type`; a path whose type cannot be read for another
// reason than its absence is warned about and counted.
bool bookkeeping_entry_is(const fs::path& path, fs::file_type type, PeriodCloseScan& scan) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec && status.type() != fs::file_type::not_found) {
    ++scan.unreadable;
    log::warn(kLogTarget, "Skipping bookkeeping entry {}, which cannot be read: {}", log::quoted(path.native()),
              Error::from_errno(ec.value()).display());
    return false;
  }
  return status.type() == type;
}

void index_period_note(Connection& db, const fs::path& note, PeriodCloseScan& scan) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) {
    ++scan.unreadable;
    log::warn(kLogTarget, "Skipping period-close note {}, which cannot be read: {}", log::quoted(note.native()),
              text.error().display());
    return;
  }
  // A note that reads but gives no row is dropped without a message.
  if (write_period_close_rows(db, note, *text)) ++scan.notes;
}

// The run note and the item notes of one period folder.
void index_period_folder(Connection& db, const fs::path& folder, PeriodCloseScan& scan) {
  const std::size_t unreadable = scan.unreadable;
  (void)bookkeeping_entries(folder, scan);  // a month that cannot be listed is reported here
  if (scan.unreadable != unreadable) return;
  const fs::path run = folder / "run.md";
  if (bookkeeping_entry_is(run, fs::file_type::regular, scan)) index_period_note(db, run, scan);
  const fs::path items = folder / "items";
  if (!bookkeeping_entry_is(items, fs::file_type::directory, scan)) return;
  for (const auto& entry : bookkeeping_entries(items, scan)) {
    if (entry.path().extension() == ".md") index_period_note(db, entry.path(), scan);
  }
}

}  // namespace

std::uint32_t index_entity_notes(Connection& db, const fs::path& registry_dir) {
  std::uint32_t count = 0;
  for (const auto& identity_entry : entries_of(registry_dir)) {
    if (!is_folder(identity_entry)) continue;
    const std::string identity = path_text(identity_entry.path().filename());
    if (identity.starts_with('.') || identity == "_unmapped") continue;
    for (std::string_view kind : kEntityFolders) {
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

Result<PeriodCloseScan> index_period_close_notes(Connection& db, const fs::path& registry_dir) {
  if (auto r = db.execute("DELETE FROM period_close_runs"); !r) return fail(r.error());
  if (auto r = db.execute("DELETE FROM period_close_materials"); !r) return fail(r.error());
  PeriodCloseScan scan;
  if (!registry_dir.has_parent_path()) return scan;
  const fs::path bookkeeping = registry_dir.parent_path() / "Notes" / "bookkeeping";
  if (!bookkeeping_entry_is(bookkeeping, fs::file_type::directory, scan)) return scan;
  for (const auto& entry : bookkeeping_entries(bookkeeping, scan)) {
    if (!is_folder(entry)) continue;
    index_period_folder(db, entry.path(), scan);
    // A named set of books keeps its periods one level deeper; without this
    // its rows would stay away after the tables were emptied above.
    if (!is_valid_period(path_text(entry.path().filename()))) {
      for (const auto& period : bookkeeping_entries(entry.path(), scan))
        if (is_folder(period) && is_valid_period(path_text(period.path().filename())))
          index_period_folder(db, period.path(), scan);
    }
  }
  if (scan.notes > 0) log::info(kLogTarget, "Indexed {} period-close files during rebuild", scan.notes);
  return scan;
}

}  // namespace qm::index
