#include "core-lib/mcp/handlers/index_queries.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "codec/json_writer.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/support.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::mcp::handlers {
namespace {

constexpr std::uint32_t kDefaultLimit = 100;
constexpr double kDefaultRadius = 500.0;
constexpr double kEarthDiameter = 12'742'000.0;
constexpr std::string_view kLocated = "latitude IS NOT NULL AND longitude IS NOT NULL";
constexpr std::string_view kAssetColumns =
    "SELECT file_path, item_type, datetime(captured_at, 'unixepoch') as captured_date, status, caption, people, "
    "locality, location_name, device_make, device_model, latitude, longitude, identity_id FROM registry_items "
    "WHERE ";

}  // namespace

const std::string_view kQueryAssetsDescription =
    "Run a read-only SQL SELECT query against the SQLite registry index. The registry_items table contains: "
    "file_path (TEXT PK), item_type (TEXT: photo/video/voice_memo/time_entry), captured_at (INTEGER epoch seconds "
    "\u2014 use datetime(captured_at, 'unixepoch') for dates), status (TEXT), visual_status (TEXT), audio_status "
    "(TEXT), photo_uuid (TEXT), media_type (TEXT), is_favorite (INTEGER 0/1), is_hidden (INTEGER 0/1), caption "
    "(TEXT, English regardless of source language \u2014 VLM convention), caption_model (TEXT, e.g. "
    "'openbmb/minicpm-o4.5' \u2014 filter to find pre-/post-model-change captions), caption_retry_after (INTEGER "
    "epoch seconds \u2014 set when a transient PhotoKit failure put the asset on cooldown), transcription (TEXT, in "
    "the original spoken language), voice_source (TEXT), source_file (TEXT), transcript_only (INTEGER 0/1), "
    "time_client (TEXT), time_project (TEXT), time_category (TEXT), time_hours (REAL), time_text (TEXT), "
    "time_log_name (TEXT), identity_id (TEXT), source_type (TEXT), source_name (TEXT), life_domains (TEXT), "
    "file_mtime (INTEGER), indexed_at (TEXT), triage_status (TEXT: pending/done/failed), triage_is_task (INTEGER "
    "0/1), triage_urgency (TEXT: now/soon/someday), triage_needs_claude (INTEGER 0/1), triage_extracted_task "
    "(TEXT), people (TEXT: comma-separated names), latitude (REAL), longitude (REAL; both NULL when the photo has "
    "no coordinate, and then no_location = 1), locality (TEXT: city name), country (TEXT), location_name (TEXT: the "
    "place name Photos gives it, e.g. 'Home', 'Stockholm'), albums (TEXT: comma-separated album names), "
    "device_make (TEXT: camera manufacturer from EXIF, e.g. 'Apple'), device_model (TEXT: camera model, e.g. "
    "'iPhone 12 Pro'), utc_offset (INTEGER: seconds east of UTC where it was taken; local time = captured_at + "
    "utc_offset), time_zone (TEXT), live_photo (INTEGER 0/1: its video is at the daemon's GET "
    "/photos/<photo_uuid>/live), origin (TEXT: camera, screenshot, whatsapp, messages, airdrop, app, imported, "
    "unknown), origin_app (TEXT: the app that saved it, e.g. 'WhatsApp'), received (INTEGER 0/1: sent to the "
    "person or saved from an app, not taken by them). A cut answer ends with a note saying more rows match. Only "
    "SELECT/WITH queries allowed. Two modes: (1) Pass `query` for full SQL control. (2) Omit `query` and pass "
    "structured filters (date_from, date_to, person, caption_contains, item_type, identity_id, has_location, "
    "device_make, device_model) and the tool builds a safe SELECT with the right WHERE/ORDER BY. Cannot combine "
    "\u2014 structured filters are ignored when `query` is set. Optional GPS radius filter: pass latitude, "
    "longitude, and radius_meters to post-filter results by Haversine distance. Adds a distance_m column to "
    "results. Combine with either mode.";

const std::string_view kSearchOcrDescription =
    "Search the text recognised in photos (receipts, signs, documents, screenshots) for a word or phrase, "
    "case-insensitively. Returns file path, date, a preview of the recognised text, people and place, newest "
    "first.";

namespace {

constexpr std::string_view kNoFilters =
    "query_assets called with no `query` and no structured filters. Pass at least one of: date_from, date_to, "
    "person, caption_contains, item_type, identity_id, has_location, device_make, device_model \u2014 or pass a raw "
    "SELECT in `query`.";

std::string more_rows_note(std::uint32_t limit) {
  return fmt::format(
      "More rows match: only the first {} are shown. Pass a larger `limit`, or page with ORDER BY \u2026 LIMIT n "
      "OFFSET m in `query`.",
      limit);
}

ToolAnswer rows_with_note(std::string rows_text, bool more, std::uint32_t limit) {
  json::Value result = text_result(std::move(rows_text));
  if (more) {
    json::Value item = json::Value::object();
    item["type"] = "text";
    item["text"] = more_rows_note(limit);
    result["content"].push_back(std::move(item));
  }
  return result;
}

// The value's place in the statement, bound as the next parameter.
std::string bound(BoundValues& values, BoundValue value) {
  values.push_back(std::move(value));
  return "?" + std::to_string(values.size());
}

std::string like_condition(std::string_view column, const std::string& value, BoundValues& values) {
  return fmt::format("{0} IS NOT NULL AND {0} LIKE ('%' || {1} || '%') COLLATE NOCASE", column, bound(values, value));
}

double haversine_metres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double k = std::numbers::pi / 180.0;
  const double phi1 = lat1 * k, phi2 = lat2 * k;
  const double dphi = (lat2 - lat1) * k, dlambda = (lon2 - lon1) * k;
  const double a =
      std::pow(std::sin(dphi / 2), 2) + std::cos(phi1) * std::cos(phi2) * std::pow(std::sin(dlambda / 2), 2);
  return kEarthDiameter * std::asin(std::sqrt(a));
}

std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->to_f64();
}

// Reads at most ten times the limit of items with both coordinates and keeps
// those within the radius, nearest first.
// The filters' own statement binds its values and the limit, and is kept by
// the connection; an agent's text is compiled for the call alone.
ToolAnswer radius_search(index::Connection& db, std::string sql, std::optional<BoundValues> values, std::uint32_t limit,
                         double lat, double lon, double radius) {
  const std::uint64_t most = std::uint64_t{limit} * 10;
  Result<index::Statement> statement;
  if (values) {
    sql += " LIMIT " + bound(*values, static_cast<std::int64_t>(most));
    statement = prepare_bound(db, sql, *values);
    if (!statement) return tool_error(statement.error().message());
  } else {
    sql += fmt::format(" LIMIT {}", most);
    statement = db.prepare(sql);
    if (!statement) return tool_error("SQL error: " + statement.error().display());
    if (const int needed = statement->parameter_count(); needed != 0)
      return tool_error(
          fmt::format("Query error: Wrong number of parameters passed to query. Got 0, needed {}", needed));
  }
  struct Kept {
    double distance;
    json::Value row;
  };
  std::vector<Kept> kept;
  std::uint64_t read = 0;
  std::size_t kept_bytes = 2;
  const AnswerBounds bounds;
  while (read < most) {
    auto step = statement->step();
    if (!step || !*step) break;  // a failing step ends the reading with what was kept
    // Past the deadline the reading ends as a stopped step does.
    if (db.past_deadline()) break;
    ++read;
    const std::size_t row_bytes = row_json_bytes(*statement);
    json::Value row = row_object(*statement);
    // Only the columns named exactly so carry coordinates.
    auto row_lat = number_of(row.find("latitude"));
    auto row_lon = number_of(row.find("longitude"));
    if (!row_lat || !row_lon) continue;
    const double d = haversine_metres(lat, lon, *row_lat, *row_lon);
    if (!(d <= radius)) continue;
    const double rounded = std::round(d * 10.0) / 10.0;
    row["distance_m"] = rounded;
    kept_bytes += row_bytes + 32;
    if (kept.size() >= bounds.most_rows) return tool_error(answer_rows_refusal(bounds.most_rows));
    if (kept_bytes > bounds.most_bytes) return tool_error(answer_bytes_refusal(bounds.most_bytes));
    kept.push_back({rounded, std::move(row)});
  }
  std::ranges::stable_sort(kept, {}, &Kept::distance);
  const bool more = kept.size() > limit || read >= most;
  json::Value rows = json::Value::array();
  for (std::size_t i = 0; i < kept.size() && i < limit; ++i) rows.push_back(std::move(kept[i].row));
  return rows_with_note(json::to_text(rows, json::Layout::pretty), more, limit);
}

// The newest rows of one type or account, read from the newest end of the
// time index instead of sorting every row of the type: a common type holds
// most of the index, and each of its rows would be read to be sorted.
//
// Only when SQLite would answer the filter by looking the value up and then
// sorting (the plan is asked first): rows of the same time then come in row
// order, which "ORDER BY captured_at DESC, rowid" states outright. The walk
// looks at the newest few times the limit of rows only; when fewer rows than
// the limit and one match among them, the filter is answered as written.
std::optional<QueryRows> newest_rows_by_time(index::Connection& db, const models::QueryAssetsParams& p,
                                             const AssetQuery& query, std::uint32_t limit) {
  constexpr std::uint32_t kMostRows = 100'000;
  constexpr std::uint32_t kWalkPerRow = 4;
  auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (given(p.date_from) || given(p.date_to) || given(p.person) || given(p.caption_contains) || p.has_location ||
      given(p.device_make) || given(p.device_model) || limit > kMostRows)
    return std::nullopt;
  if (base::ascii_upper(query.sql).find("LIMIT") != std::string::npos) return std::nullopt;
  BoundValues plan_values = query.values;
  const std::string plan_sql =
      "EXPLAIN QUERY PLAN " + query.sql + " LIMIT " + bound(plan_values, std::int64_t{limit} + 1);
  auto plan = prepare_bound(db, plan_sql, plan_values);
  if (!plan) return std::nullopt;
  std::vector<std::string> steps;
  for (;;) {
    auto step = plan->step();
    if (!step) return std::nullopt;
    if (!*step) break;
    steps.emplace_back(plan->raw_text(3));
  }
  const bool looked_up_then_sorted = steps.size() == 2 && steps[1] == "USE TEMP B-TREE FOR ORDER BY" &&
                                     (steps[0] == "SEARCH registry_items USING INDEX idx_item_type (item_type=?)" ||
                                      steps[0] == "SEARCH registry_items USING INDEX idx_identity_id (identity_id=?)");
  if (!looked_up_then_sorted) return std::nullopt;
  std::string where;
  BoundValues values;
  if (given(p.item_type)) where += "+item_type = " + bound(values, *p.item_type) + " AND ";
  if (given(p.identity_id)) where += "+identity_id = " + bound(values, *p.identity_id) + " AND ";
  const std::string offset = bound(values, (std::int64_t{limit} + 1) * kWalkPerRow);
  const std::string most = bound(values, std::int64_t{limit} + 1);
  const std::string walk = fmt::format(
      "{}{}captured_at >= (SELECT captured_at FROM registry_items ORDER BY captured_at DESC LIMIT 1 OFFSET {}) "
      "ORDER BY captured_at DESC, rowid LIMIT {}",
      kAssetColumns, where, offset, most);
  auto rows = query_bound_items(db, walk, std::move(values), limit);
  // Every row not looked at is older than every row that was: a full answer
  // from the newest rows is the whole answer's beginning.
  if (!rows || !rows->truncated) return std::nullopt;
  return std::move(*rows);
}

}  // namespace

std::optional<std::string> refuse_agent_query(std::string_view query) {
  static constexpr std::array<std::string_view, 14> kWriting = {"INSERT", "UPDATE",   "DELETE",  "DROP",  "ALTER",
                                                                "CREATE", "TRUNCATE", "REPLACE", "MERGE", "ATTACH",
                                                                "DETACH", "COPY",     "EXPORT",  "IMPORT"};
  const std::string upper = base::ascii_upper(query);
  for (std::string_view word : kWriting) {
    const std::string spaced = std::string(word) + " ";
    bool found = upper.starts_with(spaced);
    for (char before : {' ', '\n', '\t'}) found = found || upper.find(before + spaced) != std::string::npos;
    if (found) return "Only SELECT queries are allowed. Found: " + std::string(word);
  }
  const std::string_view rest =
      std::string_view(upper).substr(std::min(upper.size(), upper.find_first_not_of(" \t\n\r\f\v")));
  if (!rest.starts_with("SELECT") && !rest.starts_with("WITH")) return "Query must start with SELECT or WITH";
  return std::nullopt;
}

std::optional<AssetQuery> build_asset_query(const models::QueryAssetsParams& p, bool located_only) {
  std::vector<std::string> conditions;
  BoundValues values;
  auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (given(p.date_from))
    conditions.push_back("captured_at >= CAST(strftime('%s', " + bound(values, *p.date_from) + ") AS INTEGER)");
  if (given(p.date_to))
    conditions.push_back("captured_at <= CAST(strftime('%s', " + bound(values, *p.date_to) + ") AS INTEGER)");
  if (given(p.person)) conditions.push_back(like_condition("people", *p.person, values));
  if (given(p.caption_contains)) conditions.push_back(like_condition("caption", *p.caption_contains, values));
  if (given(p.item_type)) conditions.push_back("item_type = " + bound(values, *p.item_type));
  if (given(p.identity_id)) conditions.push_back("identity_id = " + bound(values, *p.identity_id));
  if (p.has_location)
    conditions.push_back(*p.has_location ? std::string(kLocated) : "(latitude IS NULL OR longitude IS NULL)");
  if (given(p.device_make)) conditions.push_back(like_condition("device_make", *p.device_make, values));
  if (given(p.device_model)) conditions.push_back(like_condition("device_model", *p.device_model, values));
  if (conditions.empty()) return std::nullopt;
  if (located_only) conditions.emplace_back(kLocated);
  std::string where;
  for (const std::string& c : conditions) where += (where.empty() ? "" : " AND ") + c;
  return AssetQuery{std::string(kAssetColumns) + where + " ORDER BY captured_at DESC", std::move(values)};
}

ToolAnswer query_assets(const ToolServer& server, const models::QueryAssetsParams& p) {
  const std::uint32_t limit = p.limit.value_or(kDefaultLimit);
  const bool point = p.latitude && p.longitude;
  std::string sql;
  std::optional<AssetQuery> built;
  if (p.query) {
    if (auto refusal = refuse_agent_query(*p.query)) return tool_error(*refusal);
    if (point) {
      // The agent's text is wrapped, never extended: nothing it holds can
      // change what the added condition means.
      std::string_view body = base::trim(*p.query);
      while (!body.empty() && body.back() == ';') body.remove_suffix(1);
      sql = fmt::format("SELECT * FROM (\n{}\n) WHERE {}", body, kLocated);
    } else {
      sql = *p.query;
    }
  } else {
    built = build_asset_query(p, point);
    if (!built) return tool_error(std::string(kNoFilters));
  }
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  if (point) {
    const double radius = p.radius_meters.value_or(kDefaultRadius);
    if (built) return radius_search(*db, built->sql, built->values, limit, *p.latitude, *p.longitude, radius);
    return radius_search(*db, std::move(sql), std::nullopt, limit, *p.latitude, *p.longitude, radius);
  }
  if (built) {
    if (auto newest = newest_rows_by_time(*db, p, *built, limit))
      return rows_with_note(std::move(newest->rows_text), true, limit);
    auto rows = query_bound_items(*db, built->sql, built->values, limit);
    if (!rows) return tool_error(rows.error().message());
    return rows_with_note(std::move(rows->rows_text), rows->truncated, limit);
  }
  auto rows = query_registry_items(*db, sql, limit);
  if (!rows) return tool_error(rows.error().message());
  return rows_with_note(std::move(rows->rows_text), rows->truncated, limit);
}

ToolAnswer search_ocr(const ToolServer& server, const models::SearchOcrParams& p) {
  auto db = open_registry_sqlite(server.index_path);
  if (!db) return std::unexpected(internal_error(db.error().message()));
  constexpr std::string_view kSql =
      "SELECT file_path, datetime(captured_at, 'unixepoch') as captured_date, SUBSTR(ocr_text, 1, 500) as "
      "ocr_preview, people, location_name FROM registry_items WHERE ocr_text LIKE ('%' || ?1 || '%') "
      "COLLATE NOCASE AND ocr_text != '' ORDER BY captured_at DESC";
  return query_reply(query_bound_items(*db, kSql, {p.query}, p.limit.value_or(50)));
}

}  // namespace qm::mcp::handlers
