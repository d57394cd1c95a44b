#include "core-lib/mcp/handlers/index_access.h"

#include <fmt/core.h>

#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "core-lib/codec/json_writer.h"
#include "core-lib/utils/text.h"
#include "core-lib/utils/unicode.h"

namespace qm::mcp::handlers {
namespace {

// SQLite says "interrupted" when the deadline ended a statement.
std::string failure_text(const Error& error) {
  std::string text = error.display();
  if (text == "interrupted") text += " (the query ran past its time limit and was stopped)";
  return text;
}

}  // namespace

Result<index::Connection> open_registry_sqlite(const std::filesystem::path& path,
                                               std::chrono::steady_clock::duration deadline) {
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec)
    return fail("SQLite index not found at " + utils::lossy_utf8(path.string()) +
                ". Run the app first to build the index.");
  auto db = index::Connection::open_read_only(path);
  if (!db) return fail("Failed to open SQLite: " + db.error().display());
  if (auto busy = db->set_busy_timeout(kIndexBusyTimeout); !busy)
    return fail("Failed to open SQLite: " + busy.error().display());
  if (auto guard = db->allow_reading_only(); !guard) return fail("Failed to open SQLite: " + guard.error().display());
  db->set_deadline(std::chrono::steady_clock::now() + deadline);
  return std::move(*db);
}

json::Value row_object(const index::Statement& statement) {
  json::Value row = json::Value::object();
  const int columns = statement.column_count();
  for (int i = 0; i < columns; ++i) {
    json::Value value;
    switch (statement.column_type(i)) {
      case index::ColumnType::integer:
        if (auto v = statement.integer(i)) value = json::Value(static_cast<long long>(*v));
        break;
      case index::ColumnType::real:
        if (auto v = statement.real(i); v && std::isfinite(*v)) value = json::Value(*v);
        break;
      case index::ColumnType::text:
        if (auto v = statement.text(i)) value = json::Value(std::move(*v));
        break;
      case index::ColumnType::blob:
      case index::ColumnType::null:
        break;
    }
    row[statement.column_name(i)] = std::move(value);
  }
  return row;
}

Result<QueryRows> query_registry_items(index::Connection& db, std::string_view sql, std::uint32_t limit) {
  std::string text;
  if (utils::ascii_upper(sql).find("LIMIT") != std::string::npos) {
    text = std::string(sql);
  } else {
    std::string_view body = utils::trim(sql);
    while (!body.empty() && body.back() == ';') body.remove_suffix(1);
    const std::uint64_t with_one_more = limit == UINT32_MAX ? limit : std::uint64_t{limit} + 1;
    text = fmt::format("{} LIMIT {}", body, with_one_more);
  }
  auto statement = db.prepare(text);
  if (!statement) return fail("SQL error: " + failure_text(statement.error()));
  if (const int needed = statement->parameter_count(); needed != 0)
    return fail(
        fmt::format("Query execution error: Wrong number of parameters passed to query. Got 0, needed {}", needed));
  // Whatever the statement says, no more than one row past the limit is read.
  const std::uint64_t most = std::uint64_t{limit} + 1;
  json::Value rows = json::Value::array();
  std::uint64_t read = 0;
  while (read < most) {
    auto step = statement->step();
    if (!step) return fail("Row read error: " + failure_text(step.error()));
    if (!*step) break;
    ++read;
    if (read <= limit) rows.push_back(row_object(*statement));
  }
  return QueryRows{json::to_text(rows, json::Layout::pretty), read > limit};
}

ToolAnswer query_reply(const Result<QueryRows>& outcome) {
  if (!outcome) return text_result(outcome.error().message(), true);
  return text_result(outcome->rows_text);
}

RescanOutcome rescan_voice_memos_via_app() { return {}; }

ToolAnswer reply_with_rescan_note(std::string rows_text, const RescanOutcome& rescan) {
  if (rescan.note.empty()) return text_result(std::move(rows_text));
  json::Value result = text_result(rescan.note);
  json::Value item = json::Value::object();
  item["type"] = "text";
  item["text"] = std::move(rows_text);
  result["content"].push_back(std::move(item));
  return result;
}

std::string sql_quote_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

}  // namespace qm::mcp::handlers
