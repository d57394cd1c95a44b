#include <fmt/core.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "core-lib/services/importers/common.h"
#include "core-lib/services/importers/message_importers.h"
#include "core-lib/services/registry_index/db.h"
#include "platform/folders.h"

namespace qm::services::importers {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kAppleEpoch = 978307200;  // 2001-01-01 in Unix seconds
constexpr std::int64_t kNanos = 1000000000;

constexpr std::string_view kQuery =
    "SELECT\n"
    "                m.text,\n"
    "                m.date / 1000000000 + 978307200 as epoch_secs,\n"
    "                m.is_from_me,\n"
    "                COALESCE(h.id, 'unknown') as handle_id,\n"
    "                COALESCE(c.display_name, h.id, 'unknown') as chat_name\n"
    "             FROM message m\n"
    "             LEFT JOIN chat_message_join cmj ON m.ROWID = cmj.message_id\n"
    "             LEFT JOIN chat c ON cmj.chat_id = c.ROWID\n"
    "             LEFT JOIN handle h ON m.handle_id = h.ROWID\n"
    "             WHERE m.date > ?1\n"
    "             ORDER BY m.date";

// Removes the private copy however the import ends.
struct RemovedAtEnd {
  fs::path folder;
  ~RemovedAtEnd() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// The rows of the copy as entries; the database's failure texts as the importer's.
Result<std::vector<models::BreadcrumbEntry>> read_messages(const fs::path& copy,
                                                           const models::breadcrumb::IMessage& kind,
                                                           std::int64_t cutoff) {
  Result<index::Connection> db = index::Connection::open_read_only(copy);
  if (!db) return fail(fmt::format("Failed to open iMessage DB: {}", db.error().display()));
  Result<index::Statement> query = db->prepare(kQuery);
  if (!query) return fail(fmt::format("iMessage query failed: {}", query.error().display()));
  const std::string offset = local_utc_offset_text();
  if (auto bound = query->bind(1, cutoff); !bound) {
    return fail(fmt::format("iMessage query map failed: {}", bound.error().display()));
  }
  std::vector<models::BreadcrumbEntry> entries;
  for (;;) {
    Result<bool> row = query->step();
    if (!row || !*row) break;  // a database error ends the reading; what was read is kept
    auto text = query->optional_text(0);
    auto when = query->integer(1);
    auto mine = query->integer(2);
    auto handle = query->text(3);
    auto chat_name = query->text(4);
    if (!text || !when || !mine || !handle || !chat_name) continue;
    if (!kind.filter_contacts.empty() && std::ranges::none_of(kind.filter_contacts, [&](const std::string& f) {
          return handle->find(f) != std::string::npos || chat_name->find(f) != std::string::npos;
        })) {
      continue;
    }
    if (!*text || (*text)->empty()) continue;
    const std::string chat = *chat_name == "unknown" || chat_name->empty() ? *handle : *chat_name;
    entries.push_back(message_entry("iMessage", chat, *mine != 0 ? "me" : *handle, **text, *when, offset));
  }
  std::ranges::stable_sort(entries, {}, &models::BreadcrumbEntry::ts);
  return entries;
}

}  // namespace

Result<std::uint64_t> import_imessage(const models::BreadcrumbSource& source, const models::breadcrumb::IMessage& kind,
                                      const BreadcrumbFolders& folders) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return fail("Could not find home directory");
  const fs::path database = fs::path(home) / "Library/Messages/chat.db";
  std::error_code ec;
  (void)fs::status(database, ec);
  if (ec || !fs::exists(database, ec)) return fail("iMessage database not found. Ensure Full Disk Access is granted.");

  // The person's messages are copied into a folder only this user can enter.
  Result<fs::path> temp = platform::make_private_temp_folder("imessage-");
  if (!temp) return fail(fmt::format("Failed to create temp dir: {}", temp.error().display()));
  RemovedAtEnd removed{*temp};
  const fs::path copy = *temp / "chat_copy.db";
  fs::copy_file(database, copy, ec);
  if (ec) return fail(fmt::format("Failed to copy iMessage DB: {}", ec.message()));
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path companion = database.string() + suffix;
    std::error_code missing;
    if (fs::exists(companion, missing)) {
      std::error_code ignored;
      fs::copy_file(companion, copy.string() + suffix, ignored);
    }
  }

  // From the start of the last import's local day: messages already kept are only rewritten.
  std::int64_t cutoff = 0;
  if (const std::optional<std::int64_t> start = import_window_start(source.last_imported_at)) {
    const std::int64_t since = *start - kAppleEpoch;
    cutoff = since > INT64_MAX / kNanos ? INT64_MAX : since * kNanos;
  }
  Result<std::vector<models::BreadcrumbEntry>> entries = read_messages(copy, kind, cutoff);
  if (!entries) return fail(std::move(entries.error()));
  return keep_breadcrumb_entries(*entries, source, folders, "imessage");
}

}  // namespace qm::services::importers
