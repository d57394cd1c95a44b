#include "core-lib/mcp/handlers/searches.h"

#include <optional>
#include <string>
#include <string_view>

#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/support.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::mcp::handlers {

const std::string_view kSearchCaptionsDescription =
    "Full-text search (FTS5) across captions, transcriptions and recognised photo text. Optional `column` limits "
    "the search to caption, transcription or ocr_text. Returns matches best first, with highlighted snippets.";
const std::string_view kSearchTranscriptionsDescription =
    "Search voice memo transcriptions for a word or phrase, case-insensitively. Returns file path, date and a "
    "preview of the transcription, newest first.";
const std::string_view kSearchByPersonDescription =
    "Find photos and videos in which a person appears, by (part of) their name. Newest first.";
const std::string_view kSearchByLocationDescription =
    "Find items taken at a place, by (part of) the place name or city. Newest first.";
const std::string_view kGetAssetDescription =
    "Search for a specific asset by file path substring or transcription content. Returns full row data as JSON.";

namespace {

// The agent's text as a substring of a LIKE pattern that ends "ESCAPE '\\'":
// `%`, `_` and the escape character stand for themselves. None for a text
// holding a NUL, at which SQLite's LIKE would end the pattern.
std::optional<std::string> like_substring(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

ToolAnswer refused_nul(std::string_view parameter) {
  return tool_error("`" + std::string(parameter) + "` holds a NUL character, which no note's text holds.");
}

// Opens the index and answers the rows of one statement of the tools' own,
// its values bound.
ToolAnswer rows_of(const ToolServer& server, std::string_view sql, BoundValues values, std::uint32_t limit) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  return query_reply(query_bound_items(*db, sql, std::move(values), limit));
}

}  // namespace

ToolAnswer search_captions(const ToolServer& server, const models::SearchCaptionsParams& p) {
  const std::string_view query = base::trim(p.query);
  if (query.empty()) return tool_error("search_captions called with empty `query`.");
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  std::string match(query);
  const std::string_view column = p.column ? base::trim(*p.column) : std::string_view{};
  if (!column.empty()) {
    if (column != "caption" && column != "transcription" && column != "ocr_text")
      return tool_error("Unknown column '" + std::string(column) + "'. Use one of: caption, transcription, ocr_text.");
    match = std::string(column) + ": " + match;
  }
  constexpr std::string_view kSql =
      "SELECT r.file_path, r.item_type, datetime(r.captured_at, 'unixepoch') as captured_date, "
      "snippet(registry_fts, 1, '\u00ab', '\u00bb', '\u2026', 16) as caption_snippet, "
      "snippet(registry_fts, 2, '\u00ab', '\u00bb', '\u2026', 16) as transcription_snippet, "
      "snippet(registry_fts, 3, '\u00ab', '\u00bb', '\u2026', 16) as ocr_snippet, bm25(registry_fts) as rank "
      "FROM registry_fts JOIN registry_items r ON r.file_path = registry_fts.file_path WHERE registry_fts MATCH ?1 "
      "ORDER BY rank";
  return query_reply(query_bound_items(*db, kSql, {std::move(match)}, p.limit.value_or(50)));
}

ToolAnswer search_transcriptions(const ToolServer& server, const models::SearchTranscriptionsParams& p) {
  const std::optional<std::string> pattern = like_substring(p.query);
  if (!pattern) return refused_nul("query");
  const RescanOutcome rescan = rescan_voice_memos_via_app();
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  constexpr std::string_view kSql =
      "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, SUBSTR(transcription, 1, 500) as "
      "transcription_preview FROM registry_items WHERE transcription IS NOT NULL AND transcription != '' AND "
      "transcription LIKE ('%' || ?1 || '%') ESCAPE '\\' ORDER BY captured_at DESC";
  auto rows = query_bound_items(*db, kSql, {*pattern}, p.limit.value_or(20));
  if (!rows) return tool_error(rows.error().message());
  return reply_with_rescan_note(std::move(rows->rows_text), rescan);
}

ToolAnswer search_by_person(const ToolServer& server, const models::SearchByPersonParams& p) {
  const std::optional<std::string> pattern = like_substring(p.name);
  if (!pattern) return refused_nul("name");
  return rows_of(server,
                 "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, people, location_name, "
                 "locality, caption FROM registry_items WHERE people IS NOT NULL AND people LIKE ('%' || ?1 || '%') "
                 "ESCAPE '\\' ORDER BY captured_at DESC",
                 {*pattern}, p.limit.value_or(50));
}

ToolAnswer search_by_location(const ToolServer& server, const models::SearchByLocationParams& p) {
  const std::optional<std::string> pattern = like_substring(p.name);
  if (!pattern) return refused_nul("name");
  return rows_of(server,
                 "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, location_name, locality, "
                 "country, people, caption FROM registry_items WHERE (location_name IS NOT NULL AND location_name "
                 "LIKE ('%' || ?1 || '%') ESCAPE '\\') OR (locality IS NOT NULL AND locality LIKE "
                 "('%' || ?1 || '%') ESCAPE '\\') ORDER BY captured_at DESC",
                 {*pattern}, p.limit.value_or(50));
}

ToolAnswer get_asset(const ToolServer& server, const models::GetAssetParams& p) {
  const std::optional<std::string> pattern = like_substring(p.search);
  if (!pattern) return refused_nul("search");
  return rows_of(server,
                 "SELECT * FROM registry_items WHERE file_path LIKE ('%' || ?1 || '%') ESCAPE '\\' OR transcription "
                 "LIKE ('%' || ?1 || '%') ESCAPE '\\' LIMIT 10",
                 {*pattern}, 10);
}

}  // namespace qm::mcp::handlers
