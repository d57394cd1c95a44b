// The tools' only road into the registry index: a read-only connection
// opened for each call and closed when it ends (a rebuilt index is seen at
// once, and nothing is kept between calls), that can read and nothing else
// whatever a statement says, and that ends any statement still running
// after its deadline; and
// the runner that turns a statement's rows into the JSON text the tools hand
// to the agent, reading no more rows than the caller's limit and one.
// The deadline covers the whole call, the rows' conversion included, and
// the answer is bounded: no value past kIndexValueMostBytes is ever made,
// and an answer past kAnswerMostRows rows or kAnswerMostBytes bytes is
// refused with a text that names the bound.
//
//   auto db = open_registry_sqlite(server.index_path);
//   if (!db) return std::unexpected(internal_error(db.error().message()));
//   return query_reply(query_registry_items(*db, "SELECT ...", 50));
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/mcp/tool_table.h"
#include "core-lib/services/registry_index/db.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "platform/error.h"

namespace qm::mcp::handlers {

// How long one tool call's statements may run in all.
inline constexpr std::chrono::seconds kIndexQueryDeadline{30};
inline constexpr std::chrono::milliseconds kIndexBusyTimeout{5000};
// The most bytes one text or blob may hold while a tool's statement runs.
inline constexpr std::size_t kIndexValueMostBytes = 16u << 20;
// The most rows one answer carries; its most bytes are kAnswerMostBytes.
inline constexpr std::uint64_t kAnswerMostRows = 100'000;

struct AnswerBounds {
  std::uint64_t most_rows = kAnswerMostRows;
  std::size_t most_bytes = kAnswerMostBytes;  // of the rows' JSON, counted as they are read
};

// "The answer is too large: …" naming the bound that was passed.
std::string answer_rows_refusal(std::uint64_t most_rows);
std::string answer_bytes_refusal(std::size_t most_bytes);

// The bytes a row adds to the rows' JSON text (its names, values and layout;
// escapes in texts aside).
std::size_t row_json_bytes(const index::Statement& statement);

// What a statement on a damaged index answers when no daemon runs on the
// vault to rebuild it (with one running: index::kDamagedIndexText). The
// daemon, when it starts, sets the file aside and rebuilds it.
inline constexpr std::string_view kDamagedIndexNoDaemonText =
    "The vault's index was found damaged (nothing in the vault is lost). No daemon runs on this vault to rebuild "
    "it: start the app (or `quillmoor_daemon daemon`), which rebuilds it from your notes";

// The connection for one call, its deadline set from now. Failures:
// "SQLite index not found at <path>. Run the app first to build the index."
// (with the vault's daemon running: ". The vault's daemon makes it anew from
// your notes; try again in a moment.") or "Failed to open SQLite: <text>".
Result<index::ReaderLease> open_registry_sqlite(const std::filesystem::path& path,
                                                std::chrono::steady_clock::duration deadline = kIndexQueryDeadline);

struct QueryRows {
  std::string rows_text;   // pretty JSON array
  bool truncated = false;  // more rows matched than the limit
};

// Runs one statement without parameters. A statement that does not say
// LIMIT gets " LIMIT <limit + 1>"; whatever it says, reading stops at
// limit + 1 rows and the surplus row only sets `truncated`. Errors: "SQL
// error: ", "Query execution error: ", "Row read error: " and the cause; an
// answer past the bounds gets their refusal.
Result<QueryRows> query_registry_items(index::Connection& db, std::string_view sql, std::uint32_t limit,
                                       const AnswerBounds& bounds = {});

// A value bound to a statement's parameter; the values of ?1, ?2, … in order.
using BoundValue = std::variant<std::string, std::int64_t>;
using BoundValues = std::vector<BoundValue>;

// The same for a statement of the tools' own, its values bound rather than
// written into its text (a statement run again within the call is compiled
// once, prepare_cached): without LIMIT it gets " LIMIT ?n", n after the
// values, with limit + 1 bound.
Result<QueryRows> query_bound_items(index::Connection& db, std::string_view sql, BoundValues values,
                                    std::uint32_t limit, const AnswerBounds& bounds = {});
// Such a statement, kept by the connection, its values bound; the errors
// are those of query_bound_items.
Result<index::Statement> prepare_bound(index::Connection& db, std::string_view sql, const BoundValues& values);

// The current row as an object: keys in ascending order (a later column of
// the same name wins); integers, finite reals and valid UTF-8 text as
// themselves, everything else null.
json::Value row_object(const index::Statement& statement);

// The rows text as a reply, or the error text as the tool's own error.
ToolAnswer query_reply(const Result<QueryRows>& outcome);

// The outcome of asking this vault's daemon to look for new voice memos
// (voice_memo_rescan.cpp). The desktop application that could bring a
// stopped daemon up does not exist on this platform, so a stopped daemon is
// only reported.
struct RescanOutcome {
  std::optional<std::string> error;   // no daemon: the rescan was not asked
  std::optional<std::string> detail;  // what went wrong with, or is unfinished about, the rescan
  bool opened_app = false;
  bool rescanned = false;
  std::string note;  // the note for the agent; empty: no note
};
RescanOutcome rescan_voice_memos_via_app();
// "Note: …." for the agent, or empty.
std::string voice_memos_rescan_note(const RescanOutcome& outcome);

// The note (when there is one) and the rows text as two items.
ToolAnswer reply_with_rescan_note(std::string rows_text, const RescanOutcome& rescan);

}  // namespace qm::mcp::handlers
