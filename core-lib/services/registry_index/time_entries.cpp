#include "core-lib/services/registry_index/time_entries.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <system_error>
#include <thread>

#include "codec/json_reader.h"
#include "codec/json_value.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/item_row.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/statement_helpers.h"
#include "core-lib/services/registry_index/schema_owner.h"
#include "base/bounded_read.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/files.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kInsertLiveSql =
    "INSERT INTO registry_items (file_path, item_type, captured_at, status, time_client, time_project, "
    "time_category, time_hours, time_text, time_log_name, identity_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

constexpr std::string_view kInsertShadowSql =
    "INSERT INTO registry_items_new (file_path, item_type, captured_at, status, time_client, time_project, "
    "time_category, time_hours, time_text, time_log_name, file_mtime, identity_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// The rows of one data file: keys from "<file>#entry-" up to, not including,
// "<file>#entry." ('.' follows '-'), compared byte for byte. Exactly the keys
// that begin with "<file>#entry-", whatever characters the path holds, and
// the primary key serves the range.
constexpr std::string_view kDeleteFileRowsSql = "DELETE FROM registry_items WHERE file_path >= ?1 AND file_path < ?2";

constexpr std::string_view kRangeSelect =
    "SELECT file_path, captured_at as captured_at_epoch, time_client, time_project, time_category, time_hours, "
    "time_text, time_log_name FROM registry_items WHERE ";

constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM registry_items WHERE item_type = 'time_entry'";

constexpr std::uint64_t kInsertLogEvery = 50000;

std::string time_log_name(const fs::path& data_file) {
  std::string name = data_file.parent_path().filename().string();
  if (name.empty() || !base::is_valid_utf8(name)) return "unknown";
  return name;
}

// Binds the values both inserts share (parameters 1 to 10).
Result<void> bind_entry(Statement& stmt, const TimeLogEntry& e) {
  for (auto bound : {stmt.bind(1, e.entry_path), stmt.bind(2, e.item_type), stmt.bind(3, e.ts), stmt.bind(4, "done"),
                     stmt.bind(5, e.client), stmt.bind(6, e.project), stmt.bind(7, e.category), stmt.bind(8, e.hours),
                     stmt.bind(9, e.text), stmt.bind(10, e.time_log_name)}) {
    if (!bound) return bound;
  }
  return {};
}

struct ParsedDataFile {
  std::string item_type;  // as the file names it, "time_entry" when it names none
  std::vector<TimeLogEntry> entries;
};

// A text member, the empty text when it is missing or no text.
std::string text_member(const json::Value& entry, std::string_view key) {
  const json::Value* v = entry.find(key);
  return v != nullptr && v->is_string() ? v->as_string().str() : std::string();
}

// An integer member that fits 64 bits signed.
std::optional<std::int64_t> integer_member(const json::Value& entry, std::string_view key) {
  const json::Value* v = entry.find(key);
  if (v == nullptr) return std::nullopt;
  if (v->kind() == json::Kind::i64) return v->as_i64();
  if (v->kind() == json::Kind::u64 && v->as_u64() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(v->as_u64());
  }
  return std::nullopt;
}

// Parses the text of one data file whose path text is `path`.
Result<ParsedDataFile> parse_data_file(std::string_view text, const std::string& path, const std::string& log_name) {
  auto root = json::parse(text);
  if (!root) return std::unexpected(root.error());
  ParsedDataFile file;
  const json::Value* metadata = root->find("metadata");
  const json::Value* item_type = metadata != nullptr ? metadata->find("itemType") : nullptr;
  file.item_type = item_type != nullptr && item_type->is_string() ? item_type->as_string() : "time_entry";
  const bool breadcrumbs = file.item_type == "breadcrumb";
  const json::Value* entries = root->find("entries");
  if (entries == nullptr || !entries->is_array()) return file;
  std::size_t position = 0;
  for (const json::Value& entry : entries->as_array()) {
    TimeLogEntry e;
    e.entry_path = fmt::format("{}#entry-{}", path, position++);
    e.item_type = file.item_type;
    e.ts = integer_member(entry, "ts");
    e.client = text_member(entry, breadcrumbs ? "source" : "client");
    e.project = text_member(entry, breadcrumbs ? "source_detail" : "project");
    if (!breadcrumbs) e.category = text_member(entry, "category");
    const json::Value* hours = entry.find("hours");
    e.hours = hours != nullptr && hours->is_number() ? hours->to_f64() : 0.0;
    e.text = text_member(entry, "text");
    e.time_log_name = log_name;
    file.entries.push_back(std::move(e));
  }
  return file;
}

}  // namespace

std::vector<TimeLogEntry> read_time_log_data_file(const fs::path& data_file) {
  auto text = base::read_bounded(data_file, base::FileKind::data);
  if (!text) return {};
  auto parsed = parse_data_file(*text, path_text(data_file), time_log_name(data_file));
  if (!parsed) return {};
  for (auto& e : parsed->entries) {
    if (e.item_type != "breadcrumb") e.item_type = "time_entry";
  }
  return std::move(parsed->entries);
}

Result<std::uint64_t> replace_time_entries(Connection& db, const fs::path& data_file) {
  std::string path = path_text(data_file);
  std::string log_name = time_log_name(data_file);
  auto text = base::read_bounded(data_file, base::FileKind::data);
  if (!text) return std::unexpected(text.error());
  auto parsed = parse_data_file(*text, path, log_name);
  if (!parsed) return std::unexpected(parsed.error());
  const std::string& item_type = parsed->item_type;
  log::debug(kLogTarget, "Updating {} from {} (time_log: {})", item_type, path, log_name);

  // Readers on other connections see the file's old rows or its new ones,
  // never a half-written set.
  auto tx = Transaction::begin(db);
  if (!tx) return std::unexpected(tx.error());
  if (auto deleted = run_with(db, kDeleteFileRowsSql, path + "#entry-", path + "#entry."); !deleted) {
    return std::unexpected(deleted.error());
  }
  std::optional<std::string> identity = notes_rows_owner_identity();
  auto insert = db.prepare(kInsertLiveSql);
  if (!insert) return std::unexpected(insert.error());
  std::uint64_t count = 0;
  for (const auto& entry : parsed->entries) {
    insert->reset();
    auto done = bind_entry(*insert, entry);
    if (done) done = insert->bind(11, identity);
    if (done) done = insert->run();
    if (!done) {
      // A failure that ended the transaction (a full disk) is the failure.
      if (db.autocommit()) return std::unexpected(done.error());
      log::warn(kLogTarget, "Failed to insert {} {}: {}", item_type, entry.entry_path, done.error().display());
      continue;
    }
    ++count;
  }
  insert = Statement();
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  log::info(kLogTarget, "Updated {} {} from {} (time_log: {})", count, item_type, path, log_name);
  checkpoint_wal(db);
  return count;
}

Result<std::uint64_t> replace_time_entries(RegistryIndex& index, const fs::path& data_file) {
  auto db = index.lock();
  return replace_time_entries(*db, data_file);
}

namespace {

// Every regular file named exactly "data.json" below `folder`, directly or
// through a link; links to folders are not followed, unreadable entries skipped.
// A folder or entry that cannot be read is passed over with a warning; the
// walk goes on with the rest.
void collect_data_files(const fs::path& folder, std::vector<fs::path>& files) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    log::warn(kLogTarget, "Skipping time-log folder {}, which cannot be listed: {}", log::quoted(folder.native()),
              Error::from_errno(ec.value()).display());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& entry = it->path();
    std::error_code type_ec;
    const fs::file_status own = it->symlink_status(type_ec);
    if (type_ec) {
      log::warn(kLogTarget, "Skipping time-log entry {}, which cannot be read: {}", log::quoted(entry.native()),
                Error::from_errno(type_ec.value()).display());
      continue;
    }
    if (fs::is_directory(own)) {
      collect_data_files(entry, files);
    } else if (entry.filename() == "data.json" && fs::is_regular_file(it->status(type_ec))) {
      files.push_back(entry);
    }
  }
  if (ec)
    log::warn(kLogTarget, "Skipping the rest of time-log folder {}, which cannot be listed: {}",
              log::quoted(folder.native()), Error::from_errno(ec.value()).display());
}

std::vector<fs::path> find_data_files(const fs::path& folder) {
  std::vector<fs::path> files;
  collect_data_files(folder, files);
  std::sort(files.begin(), files.end());
  return files;
}

// Reads the files on a few worker threads; the entries come back file after
// file in the order of `files`.
std::vector<TimeLogEntry> read_all(const std::vector<fs::path>& files) {
  std::vector<std::vector<TimeLogEntry>> per_file(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) per_file[i] = read_time_log_data_file(files[i]);
  };
  std::size_t workers = std::min<std::size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::jthread> pool;
  for (std::size_t i = 1; i < workers; ++i) pool.emplace_back(work);
  work();
  pool.clear();
  std::vector<TimeLogEntry> all;
  for (auto& entries : per_file) std::move(entries.begin(), entries.end(), std::back_inserter(all));
  return all;
}

}  // namespace

Result<std::uint64_t> insert_time_log_entries(Connection& db, const fs::path& folder, const IndexProgress& progress) {
  auto started = Clock::now();
  log::info(kLogTarget, "Collecting time log files...");
  std::vector<fs::path> files = find_data_files(folder);
  log::info(kLogTarget, "Found {} time log files to parse", files.size());
  log::info(kLogTarget, "Parsing time log files in parallel...");
  auto parse_started = Clock::now();
  std::vector<TimeLogEntry> entries = read_all(files);
  log::info(kLogTarget, "Parsed {} time entries from {} files in {}", entries.size(), files.size(),
            format_elapsed(Clock::now() - parse_started));
  log::info(kLogTarget, "Inserting {} time entries...", entries.size());

  auto insert_started = Clock::now();
  // One transaction for all rows: the caller's when one is open (the
  // rebuild's), else one of its own; a failure rolls its own back, so the
  // connection is never left inside a transaction it opened.
  std::optional<Transaction> tx;
  if (db.autocommit()) {
    auto begun = Transaction::begin(db);
    if (!begun) return std::unexpected(begun.error());
    tx.emplace(std::move(*begun));
  }
  std::optional<std::string> identity = notes_rows_owner_identity();
  auto insert = db.prepare(kInsertShadowSql);
  if (!insert) return std::unexpected(insert.error());

  const std::uint64_t total = entries.size();
  std::uint64_t count = 0;
  std::uint64_t last_percent = 0;
  for (const auto& entry : entries) {
    insert->reset();
    auto done = bind_entry(*insert, entry);
    if (done) done = insert->bind(11, entry.ts.value_or(0));
    if (done) done = insert->bind(12, identity);
    if (done) done = insert->run();
    if (done) {
      ++count;
    } else {
      // A failure that ended the transaction (a full disk) is the failure.
      if (db.autocommit()) return std::unexpected(done.error());
      log::warn(kLogTarget, "Failed to index time entry {}: {}", entry.entry_path, done.error().display());
    }
    std::uint64_t percent = count * 100 / total;
    if (percent != last_percent) {
      if (progress) {
        progress(static_cast<std::uint32_t>(percent * 23 / 100 + 70),
                 fmt::format("Indexing time entries... {}/{}", count, total));
      }
      last_percent = percent;
    }
    if (done && count % kInsertLogEvery == 0) log::info(kLogTarget, "Inserted {}/{} time entries", count, total);
  }
  insert = Statement();
  if (tx) {
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  }
  log::info(kLogTarget, "Time entry insert complete: {} entries in {}", count,
            format_elapsed(Clock::now() - insert_started));
  log::info(kLogTarget, "Time entries indexed in {} total", format_elapsed(Clock::now() - started));
  return count;
}

Result<TimelineItem> read_time_entry(const Statement& row) {
  RowReader r(row);
  std::string file_path = r.text(0);
  std::optional<double> captured_at = r.optional_real(1);
  std::optional<std::string> client = r.optional_text(2);
  std::optional<std::string> project = r.optional_text(3);
  std::optional<std::string> category = r.optional_text(4);
  std::optional<double> hours = r.optional_real(5);
  std::optional<std::string> text = r.optional_text(6);
  std::optional<std::string> log_name = r.optional_text(7);
  if (r.failed()) return std::unexpected(r.error());

  TimelineItem item;
  item.id = fmt::format("time-entry-{}-{}", log_name.value_or("unknown"), after_last_hash(file_path));
  item.type = "time_entry";
  item.date = timeline_date(captured_at);
  item.timestamp = epoch_millis(captured_at);
  item.title = log_name.value_or("Time Entry");
  std::vector<std::string> parts;
  for (auto* part : {&client, &project, &category}) {
    if (*part && !(*part)->empty()) parts.push_back(**part);
  }
  if (hours) parts.push_back(fmt::format("{:.2f}h", *hours));
  if (!parts.empty()) item.description = join(parts, " / ");
  item.transcription = std::move(text);
  item.file_path = std::move(file_path);
  item.status = "done";
  item.processed = true;
  item.life_domains = std::vector<std::string>{"Career"};
  return item;
}

std::string time_entries_sql(const DayBounds& days) {
  return dated_rows_sql(kRangeSelect, "item_type = 'time_entry'", days);
}

Result<std::vector<TimelineItem>> time_entries_in_range(Connection& db, const std::optional<std::string>& first_date,
                                                        const std::optional<std::string>& last_date) {
  return dated_rows(db, kRangeSelect, "item_type = 'time_entry'", first_date, last_date, read_time_entry,
                    "Failed to parse time entry row");
}

Result<void> append_time_entries_in_range(RegistryIndex& index, const std::optional<std::string>& first_date,
                                          const std::optional<std::string>& last_date, std::vector<TimelineItem>& out) {
  auto db = index.lock();
  return append_dated_rows(*db, kRangeSelect, "item_type = 'time_entry'", first_date, last_date, read_time_entry,
                           "Failed to parse time entry row", out);
}

Result<std::vector<TimelineItem>> time_entries_in_range(RegistryIndex& index,
                                                        const std::optional<std::string>& first_date,
                                                        const std::optional<std::string>& last_date) {
  auto db = index.lock();
  return time_entries_in_range(*db, first_date, last_date);
}

Result<std::int64_t> count_time_entry_rows(Connection& db) { return db.query_int(kCountSql); }

Result<std::int64_t> count_time_entry_rows(RegistryIndex& index) {
  auto db = index.lock();
  return count_time_entry_rows(*db);
}

}  // namespace qm::index
