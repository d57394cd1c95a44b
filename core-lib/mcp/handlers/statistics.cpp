#include "core-lib/mcp/handlers/statistics.h"

#include <fmt/core.h>

#include <string>
#include <vector>

#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/item_counts.h"
#include "core-lib/mcp/handlers/support.h"

namespace qm::mcp::handlers {

const std::string_view kGetStatsDescription =
    "Get summary statistics of the registry index: counts by item type, processing status, and account.";
const std::string_view kGetPeopleStatsDescription =
    "Get photo counts per person. Returns a list of all known people and how many photos they appear in, sorted by "
    "count.";
const std::string_view kGetLocationStatsDescription =
    "Get photo counts per location. Returns location_name and locality with photo counts, sorted by count. "
    "location_name is a semantic place (e.g. 'Home'), locality is a city (e.g. 'Tampere').";
const std::string_view kGetPendingItemsDescription =
    "List items with pending or incomplete processing. Shows items where status, visual_status, or audio_status "
    "indicates work remaining. First opens the app in the background if it is not running and checks Apple Voice "
    "Memos.";
const std::string_view kListRecentItemsDescription =
    "List items added or modified recently. Returns items sorted by file modification time. First makes the library "
    "current: opens the app in the background if it is not running, and checks Apple Voice Memos for new recordings "
    "(new ones arrive as pending transcriptions).";

namespace {

constexpr std::string_view kPhotoLibraryStatus =
    R"({"photos_access":"unsupported","reading":false,"rule":"This computer has no photo library to read. Do not ask a `kind: photos` card; say photo reading needs the Mac app."})";

// A heading and the rows of one statement, or its error.
std::string section(index::Connection& db, std::string_view heading, std::string_view sql, std::uint32_t limit) {
  auto rows = query_registry_items(db, sql, limit);
  return std::string(heading) + "\n" + (rows ? rows->rows_text : "Error: " + rows.error().message());
}

std::string join(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : std::string(by)) + p;
  return out;
}

ToolAnswer rows_after_rescan(const ToolServer& server, const std::string& sql, std::uint32_t limit) {
  const RescanOutcome rescan = rescan_voice_memos_via_app();
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  auto rows = query_registry_items(*db, sql, limit);
  if (!rows) return tool_error(rows.error().message());
  return reply_with_rescan_note(std::move(rows->rows_text), rescan);
}

}  // namespace

ToolAnswer get_stats(const ToolServer& server) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  auto counts = count_sections_in_one_pass(*db);
  if (!counts) counts = count_sections_by_statements(*db);
  std::vector<std::string> sections(counts->begin(), counts->end());
  sections.push_back("\n## Photos\n" + std::string(kPhotoLibraryStatus));
  return reply(join(sections, "\n\n"));
}

ToolAnswer get_people_stats(const ToolServer& server) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  return query_reply(query_registry_items(
      *db,
      "WITH RECURSIVE split(file_path, person, rest) AS (SELECT file_path, TRIM(SUBSTR(people, 1, INSTR(people || "
      "',', ',') - 1)), SUBSTR(people, INSTR(people || ',', ',') + 1) FROM registry_items WHERE people IS NOT NULL "
      "AND people != '' UNION ALL SELECT file_path, TRIM(SUBSTR(rest, 1, INSTR(rest || ',', ',') - 1)), "
      "SUBSTR(rest, INSTR(rest || ',', ',') + 1) FROM split WHERE rest != '') SELECT person as name, COUNT(*) as "
      "photo_count FROM split WHERE person != '' GROUP BY person ORDER BY photo_count DESC",
      500));
}

ToolAnswer get_location_stats(const ToolServer& server) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  return reply(join({section(*db, "## Semantic Locations",
                             "SELECT location_name as name, COUNT(*) as photo_count FROM registry_items WHERE "
                             "location_name IS NOT NULL AND location_name != '' GROUP BY location_name ORDER BY "
                             "photo_count DESC",
                             200),
                     section(*db, "## Cities/Localities",
                             "SELECT locality, country, COUNT(*) as photo_count FROM registry_items WHERE locality "
                             "IS NOT NULL AND locality != '' GROUP BY locality, country ORDER BY photo_count DESC",
                             200)},
                    "\n\n"));
}

ToolAnswer get_pending_items(const ToolServer& server) {
  return rows_after_rescan(
      server,
      "SELECT file_path, item_type, status, visual_status, audio_status, datetime(captured_at, 'unixepoch') as "
      "captured_date FROM registry_items WHERE status IS NOT NULL AND status != 'done' OR (visual_status IS NOT "
      "NULL AND visual_status NOT IN ('done', 'not_applicable')) OR (audio_status IS NOT NULL AND audio_status NOT "
      "IN ('done', 'not_applicable')) ORDER BY captured_at DESC",
      100);
}

ToolAnswer list_recent_items(const ToolServer& server, const models::ListRecentItemsParams& p) {
  return rows_after_rescan(
      server,
      fmt::format("SELECT file_path, item_type, status, visual_status, audio_status, datetime(captured_at, "
                  "'unixepoch') as captured_date, datetime(file_mtime, 'unixepoch') as modified_date FROM "
                  "registry_items WHERE file_mtime > (CAST(strftime('%s', 'now') AS INTEGER) - {} * 3600) ORDER BY "
                  "file_mtime DESC",
                  p.hours.value_or(24)),
      p.limit.value_or(50));
}

}  // namespace qm::mcp::handlers
