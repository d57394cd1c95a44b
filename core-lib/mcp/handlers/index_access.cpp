#include "core-lib/mcp/handlers/index_access.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "codec/json_writer.h"
#include "core-lib/daemon/one_per_vault.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::mcp::handlers {
namespace {

constexpr std::string_view kPastDeadline = "interrupted (the query ran past its time limit and was stopped)";

// SQLite says "interrupted" when the deadline ended a statement, and "string
// or blob too big" when a value would pass the value limit.
std::string failure_text(const Error& error) {
  std::string text = error.display();
  if (text == "interrupted") return std::string(kPastDeadline);
  if (text == "string or blob too big")
    text += fmt::format(" (one value may hold at most {} MiB)", kIndexValueMostBytes >> 20);
  return text;
}

}  // namespace

Result<index::ReaderLease> open_registry_sqlite(const std::filesystem::path& path,
                                                std::chrono::steady_clock::duration deadline) {
  // The daemon of the vault keeps its lock file beside the index; only it
  // mends a damaged or missing index, so the words promise that only while
  // it runs.
  const bool daemon_runs = daemon::vault_daemon_running(path.parent_path() / daemon::kVaultDaemonLockName).has_value();
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  if (ec)
    return fail("SQLite index not found at " + base::lossy_utf8(path.string()) +
                (daemon_runs ? ". The vault's daemon makes it anew from your notes; try again in a moment."
                             : ". Run the app first to build the index."));
  // A connection of the call's own, closed when the call ends: a tool keeps
  // neither a connection nor a statement between calls.
  auto db = index::open_read_only_once(path, [daemon_runs](index::Connection& fresh) -> Result<void> {
    if (auto busy = fresh.set_busy_timeout(kIndexBusyTimeout); !busy) return busy;
    if (auto guard = fresh.allow_reading_only(); !guard) return guard;
    fresh.set_value_limit(kIndexValueMostBytes);
    if (!daemon_runs) fresh.answer_damage_with(std::string(kDamagedIndexNoDaemonText));
    return {};
  });
  if (!db) return fail("Failed to open SQLite: " + db.error().display());
  (*db)->set_deadline(std::chrono::steady_clock::now() + deadline);
  return db;
}

std::string answer_rows_refusal(std::uint64_t most_rows) {
  return fmt::format(
      "The answer is too large: it holds more than {} rows, the most one call returns. Pass a smaller `limit`, or "
      "page with ORDER BY \u2026 LIMIT n OFFSET m in `query`.",
      most_rows);
}

std::string answer_bytes_refusal(std::size_t most_bytes) {
  return fmt::format(
      "The answer is too large: its rows pass {} of JSON, the most one call returns. Select fewer or shorter "
      "columns (substr() cuts long texts), pass a smaller `limit`, or page with ORDER BY \u2026 LIMIT n OFFSET m "
      "in `query`.",
      size_text(most_bytes));
}

namespace {

// Indent, quotes, colon, comma and line feed around each key and value.
constexpr std::size_t kLayout = 10;

// The part of row_json_bytes that is the same for every row: the brackets
// and each column's name and layout.
std::size_t row_frame_bytes(const index::Statement& statement) {
  std::size_t bytes = 8;
  const int columns = statement.column_count();
  for (int i = 0; i < columns; ++i) bytes += kLayout + statement.column_name(i).size();
  return bytes;
}

// The part that is the row's values.
std::size_t row_value_bytes(const index::Statement& statement) {
  constexpr std::size_t kNumber = 24;
  std::size_t bytes = 0;
  const int columns = statement.column_count();
  for (int i = 0; i < columns; ++i) {
    switch (statement.column_type(i)) {
      case index::ColumnType::integer:
      case index::ColumnType::real:
        bytes += kNumber;
        break;
      case index::ColumnType::text:
        bytes += statement.raw_text(i).size();
        break;
      case index::ColumnType::blob:
      case index::ColumnType::null:
        bytes += 4;
        break;
    }
  }
  return bytes;
}

// The value of the row's column `i` as a member of its object holds it,
// handed to `to`: an integer (long long), a finite real (double), valid
// UTF-8 text (std::string_view), anything else null (nullptr).
template <class To>
void column_value(const index::Statement& statement, int i, To&& to) {
  switch (statement.column_type(i)) {
    case index::ColumnType::integer:
      if (auto v = statement.integer(i)) return to(static_cast<long long>(*v));
      break;
    case index::ColumnType::real:
      if (auto v = statement.real(i); v && std::isfinite(*v)) return to(*v);
      break;
    case index::ColumnType::text:
      if (const std::string_view v = statement.raw_text(i); base::is_valid_utf8(v)) return to(v);
      break;
    case index::ColumnType::blob:
    case index::ColumnType::null:
      break;
  }
  to(nullptr);
}

}  // namespace

std::size_t row_json_bytes(const index::Statement& statement) {
  return row_frame_bytes(statement) + row_value_bytes(statement);
}

json::Value row_object(const index::Statement& statement) {
  json::Value row = json::Value::object();
  const int columns = statement.column_count();
  for (int i = 0; i < columns; ++i)
    column_value(statement, i, [&](auto v) { row[statement.column_name(i)] = json::Value(v); });
  return row;
}

namespace {

// The columns a row object is written from, in the order of its members:
// by name in ascending byte order, of columns of the same name the last.
std::vector<std::pair<std::string, int>> member_columns(const index::Statement& statement) {
  std::vector<std::pair<std::string, int>> named;
  const int columns = statement.column_count();
  for (int i = 0; i < columns; ++i) named.emplace_back(statement.column_name(i), i);
  std::ranges::stable_sort(named, {}, &std::pair<std::string, int>::first);
  std::vector<std::pair<std::string, int>> members;
  for (auto& column : named) {
    if (!members.empty() && members.back().first == column.first)
      members.back().second = column.second;
    else
      members.push_back(std::move(column));
  }
  return members;
}

// The current row written as row_object makes it, straight from the
// statement: no object of the row is made to be written.
void write_row(json::Writer& out, const index::Statement& statement,
               const std::vector<std::pair<std::string, int>>& members) {
  out.begin_object();
  for (const auto& [name, i] : members) {
    out.key(name);
    column_value(statement, i, [&]<class V>(V v) {
      if constexpr (std::is_same_v<V, long long>) {
        // As a value of the number writes it: a whole number from zero up
        // is one without a sign.
        if (v < 0)
          out.i64(v);
        else
          out.u64(static_cast<std::uint64_t>(v));
      } else if constexpr (std::is_same_v<V, double>) {
        out.f64(v);
      } else if constexpr (std::is_same_v<V, std::string_view>) {
        out.string(v);
      } else {
        out.null();
      }
    });
  }
  out.end_object();
}

// Reads the statement's rows within the limit (and one more, to tell that
// more matched) and the answer's bounds.
Result<QueryRows> read_rows(index::Connection& db, index::Statement& statement, std::uint32_t limit,
                            const AnswerBounds& bounds) {
  // Whatever the statement says, no more than one row past the limit is read.
  const std::uint64_t most = std::uint64_t{limit} + 1;
  // The rows are written as they are read, in the pretty layout of their
  // array of row objects; the names and their order are the statement's,
  // found once.
  std::string text;
  json::Writer rows(text, json::Layout::pretty);
  rows.begin_array();
  std::optional<std::vector<std::pair<std::string, int>>> members;
  std::size_t frame = 0;
  std::uint64_t read = 0;
  std::size_t bytes = 2;
  while (read < most) {
    auto step = statement.step();
    if (!step) return fail("Row read error: " + failure_text(step.error()));
    if (!*step) break;
    ++read;
    if (read > limit) break;
    if (read > bounds.most_rows) return fail(answer_rows_refusal(bounds.most_rows));
    if (!members) {
      members = member_columns(statement);
      frame = row_frame_bytes(statement);
    }
    bytes += frame + row_value_bytes(statement);
    if (bytes > bounds.most_bytes) return fail(answer_bytes_refusal(bounds.most_bytes));
    // The deadline holds for the work between the statement's steps too.
    if (db.past_deadline()) return fail("Row read error: " + std::string(kPastDeadline));
    write_row(rows, statement, *members);
  }
  rows.end_array();
  return QueryRows{std::move(text), read > limit};
}

bool says_limit(std::string_view sql) { return base::ascii_upper(sql).find("LIMIT") != std::string::npos; }

std::string_view without_final_semicolons(std::string_view sql) {
  std::string_view body = base::trim(sql);
  while (!body.empty() && body.back() == ';') body.remove_suffix(1);
  return body;
}

std::int64_t limit_and_one(std::uint32_t limit) {
  return limit == UINT32_MAX ? std::int64_t{limit} : std::int64_t{limit} + 1;
}

}  // namespace

Result<QueryRows> query_registry_items(index::Connection& db, std::string_view sql, std::uint32_t limit,
                                       const AnswerBounds& bounds) {
  std::string text;
  if (says_limit(sql)) {
    text = std::string(sql);
  } else {
    text = fmt::format("{} LIMIT {}", without_final_semicolons(sql), limit_and_one(limit));
  }
  auto statement = db.prepare(text);
  if (!statement) return fail("SQL error: " + failure_text(statement.error()));
  if (const int needed = statement->parameter_count(); needed != 0)
    return fail(
        fmt::format("Query execution error: Wrong number of parameters passed to query. Got 0, needed {}", needed));
  return read_rows(db, *statement, limit, bounds);
}

Result<index::Statement> prepare_bound(index::Connection& db, std::string_view sql, const BoundValues& values) {
  auto statement = db.prepare_cached(sql);
  if (!statement) return fail("SQL error: " + failure_text(statement.error()));
  if (const int needed = statement->parameter_count(); needed != static_cast<int>(values.size()))
    return fail(fmt::format("Query execution error: Wrong number of parameters passed to query. Got {}, needed {}",
                            values.size(), needed));
  int at = 1;
  for (const BoundValue& value : values) {
    auto bound = std::visit([&](const auto& v) { return statement->bind(at, v); }, value);
    if (!bound) return fail("SQL error: " + failure_text(bound.error()));
    ++at;
  }
  return statement;
}

Result<QueryRows> query_bound_items(index::Connection& db, std::string_view sql, BoundValues values,
                                    std::uint32_t limit, const AnswerBounds& bounds) {
  std::string text;
  if (says_limit(sql)) {
    text = std::string(sql);
  } else {
    values.emplace_back(limit_and_one(limit));
    text = fmt::format("{} LIMIT ?{}", without_final_semicolons(sql), values.size());
  }
  auto statement = prepare_bound(db, text, values);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return read_rows(db, *statement, limit, bounds);
}

ToolAnswer query_reply(const Result<QueryRows>& outcome) {
  if (!outcome) return text_result(outcome.error().message(), true);
  return text_result(outcome->rows_text);
}

ToolAnswer reply_with_rescan_note(std::string rows_text, const RescanOutcome& rescan) {
  if (rescan.note.empty()) return text_result(std::move(rows_text));
  json::Value result = text_result(rescan.note);
  json::Value item = json::Value::object();
  item["type"] = "text";
  item["text"] = std::move(rows_text);
  result["content"].push_back(std::move(item));
  return result;
}

}  // namespace qm::mcp::handlers
