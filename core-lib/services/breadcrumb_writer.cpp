#include "core-lib/services/breadcrumb_writer.h"

#include <fmt/core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <set>
#include <unordered_set>

#include "codec/codec.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/atomic_write.h"
#include "base/fs_error.h"
#include "base/rfc3339.h"
#include "core/models/breadcrumb_day_note.h"
#include "platform/files.h"

namespace qm::services {
namespace fs = std::filesystem;
using models::BreadcrumbEntry;

namespace {

// A text that names one file inside a folder and nothing else.
bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<void> check_names(const std::vector<BreadcrumbEntry>& entries, const models::BreadcrumbSource& source) {
  if (!is_plain_name(models::breadcrumb_data_folder_name(source.id))) {
    return fail(fmt::format("Invalid breadcrumb source id: {}", source.id));
  }
  for (const BreadcrumbEntry& e : entries) {
    if (!is_plain_name(e.date)) return fail(fmt::format("Invalid breadcrumb date: {}", e.date));
  }
  return {};
}

// Every day note and data file is put in place through a temporary file and
// a rename: a kill mid-write leaves the old file or the new one, never an
// empty or cut-off one. (The plain and the merging writes differ only in the
// context of their failures.)
Result<void> put_file(const fs::path& path, std::string_view text) { return base::write_file_atomically(path, text); }

// The day notes of `entries` (steps shared by both writes); the data file's
// folder, made, on success.
Result<fs::path> write_day_notes(const std::vector<BreadcrumbEntry>& entries, const BreadcrumbDayExtras& extras,
                                 const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                 std::string_view kind, bool replacing) {
  if (auto named = check_names(entries, source); !named) return fail(std::move(named.error()));
  const std::optional<std::string> identity = base::get_current_identity_folder();
  if (!identity) return fail(std::string(kNoActiveIdentity));

  std::map<std::string, std::vector<models::BreadcrumbDayEntry>> days;
  for (const BreadcrumbEntry& e : entries) days[e.date].push_back({e.text, e.tz, e.ts, e.hours});

  const fs::path notes = folders.registry_dir / *identity / "breadcrumbs" / kind;
  if (auto made = base::create_folders(notes); !made) {
    return fail(std::move(made.error()).context("Failed to create breadcrumbs dir"));
  }
  for (const auto& [date, day] : days) {
    const auto extra = extras.find(date);
    const std::string text = models::write_identity_block(
        day, source, kind, date, extra == extras.end() ? std::nullopt : std::optional<std::string>(extra->second));
    const fs::path note = notes / (date + ".md");
    if (auto put = put_file(note, text); !put) {
      if (replacing) return fail(std::move(put.error()));
      return fail(std::move(put.error()).context(fmt::format("Failed to write markdown {}", base::display_path(note))));
    }
  }

  const fs::path data_dir = breadcrumb_data_file(folders.notes_dir, source.id).parent_path();
  if (auto made = base::create_folders(data_dir); !made) {
    return fail(std::move(made.error()).context("Failed to create data.json dir"));
  }
  return data_dir;
}

std::string data_file_text(const models::BreadcrumbSource& source, std::vector<BreadcrumbEntry> entries) {
  models::DataJson file;
  file.metadata = models::breadcrumb_metadata(source.id, entries, base::now_utc_text());
  file.entries = std::move(entries);
  return models::render_data_json(file);
}

// The entries of the old data file; none when there is no file.
Result<std::vector<BreadcrumbEntry>> read_old_entries(const fs::path& file) {
  // A regular file only (a FIFO planted there must not hang the import);
  // no size bound, the source's whole history is in it.
  Result<std::string> text = platform::read_regular_file(file, std::numeric_limits<std::uint64_t>::max());
  const std::string shown = fmt::format("Failed to read {}", base::display_path(file));
  if (!text) {
    if (text.error().os_error() == ENOENT) return std::vector<BreadcrumbEntry>{};
    return fail(std::move(text.error()).context(shown));
  }
  Result<models::DataJson> old = codec::read_from_text<models::DataJson>(*text);
  if (!old) return fail(std::move(old.error()).context(shown));
  return std::move(old->entries);
}

}  // namespace

fs::path breadcrumb_data_file(const fs::path& notes_dir, std::string_view source_id) {
  return notes_dir / "parsed-time-logs" / models::breadcrumb_data_folder_name(source_id) / "data.json";
}

Result<std::uint64_t> write_breadcrumb_entries(const std::vector<BreadcrumbEntry>& entries,
                                               const BreadcrumbDayExtras& extras,
                                               const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                               std::string_view kind) {
  if (entries.empty()) return 0;
  Result<fs::path> data_dir = write_day_notes(entries, extras, source, folders, kind, false);
  if (!data_dir) return fail(std::move(data_dir.error()));
  if (auto put = put_file(*data_dir / "data.json", data_file_text(source, entries)); !put) {
    return fail(std::move(put.error()).context("Failed to write data.json"));
  }
  return entries.size();
}

Result<std::uint64_t> write_breadcrumb_entries_scoped(const std::vector<BreadcrumbEntry>& entries,
                                                      const models::BreadcrumbSource& source,
                                                      const BreadcrumbFolders& folders, std::string_view kind) {
  return write_breadcrumb_entries(entries, {}, source, folders, kind);
}

Result<std::uint64_t> merge_breadcrumb_entries(const std::vector<BreadcrumbEntry>& entries,
                                               const BreadcrumbDayExtras& extras,
                                               const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                               std::string_view kind) {
  if (entries.empty()) return 0;
  Result<fs::path> data_dir = write_day_notes(entries, extras, source, folders, kind, true);
  if (!data_dir) return fail(std::move(data_dir.error()));
  const fs::path file = *data_dir / "data.json";
  Result<std::vector<BreadcrumbEntry>> old = read_old_entries(file);
  if (!old) return fail(std::move(old.error()));

  std::set<std::string_view> new_days;
  for (const BreadcrumbEntry& e : entries) new_days.insert(e.date);
  std::vector<BreadcrumbEntry> merged;
  for (BreadcrumbEntry& e : *old) {
    if (!new_days.contains(e.date)) merged.push_back(std::move(e));
  }
  merged.insert(merged.end(), entries.begin(), entries.end());
  std::ranges::stable_sort(merged, {}, &BreadcrumbEntry::ts);
  if (auto put = put_file(file, data_file_text(source, std::move(merged))); !put) {
    return fail(std::move(put.error()));
  }
  return entries.size();
}

Result<std::uint64_t> keep_breadcrumb_entries(const std::vector<BreadcrumbEntry>& entries,
                                              const models::BreadcrumbSource& source, const BreadcrumbFolders& folders,
                                              std::string_view kind) {
  if (entries.empty()) return 0;
  if (auto named = check_names(entries, source); !named) return fail(std::move(named.error()));
  const fs::path file = breadcrumb_data_file(folders.notes_dir, source.id);
  Result<std::vector<BreadcrumbEntry>> old = read_old_entries(file);
  if (!old) return fail(std::move(old.error()));

  // The same message or commit fetched again is one entry; its offset text
  // may differ (it is the offset of the import), so it is not compared.
  auto key = [](const BreadcrumbEntry& e) {
    return fmt::format("{}\x1f{}\x1f{}\x1f{}", e.ts, e.source, e.source_detail, e.text);
  };
  std::unordered_set<std::string> fetched;
  for (const BreadcrumbEntry& e : entries) fetched.insert(key(e));
  std::vector<BreadcrumbEntry> merged;
  merged.reserve(old->size() + entries.size());
  for (BreadcrumbEntry& e : *old) {
    if (!fetched.contains(key(e))) merged.push_back(std::move(e));
  }
  merged.insert(merged.end(), entries.begin(), entries.end());
  std::ranges::stable_sort(merged, {}, &BreadcrumbEntry::ts);

  std::set<std::string_view> new_days;
  for (const BreadcrumbEntry& e : entries) new_days.insert(e.date);
  std::vector<BreadcrumbEntry> of_new_days;
  for (const BreadcrumbEntry& e : merged) {
    if (new_days.contains(e.date)) of_new_days.push_back(e);
  }
  Result<fs::path> data_dir = write_day_notes(of_new_days, {}, source, folders, kind, true);
  if (!data_dir) return fail(std::move(data_dir.error()));
  if (auto put = put_file(file, data_file_text(source, std::move(merged))); !put) {
    return fail(std::move(put.error()));
  }
  return entries.size();
}

std::string utc_offset_text(std::int64_t seconds) { return base::compact_offset(seconds); }

std::string local_utc_offset_text() { return utc_offset_text(base::local_offset_at(base::unix_now())); }

}  // namespace qm::services
