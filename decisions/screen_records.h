// Small readers that the desktop screens pull records with: out of the
// daemon's JSON replies, the configuration's identities and the note
// folders of the vault. Each walks its input in order and passes over what
// does not fit; none changes anything.
//
//   for (const SessionRow& row : session_rows(sessions)) ...
//   auto notes = folder_notes(names, folder);   // (name without ".md", text)
//   number_pieces({"2025", "03", "x"});         // {2025, 3}
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::decisions {

struct IdentityRow {
  std::string id;
  std::string name;
  bool demo = false;
  bool operator==(const IdentityRow&) const = default;
};

struct SessionRow {
  std::string session;
  std::optional<std::string> cadence;
  std::optional<std::string> period;
  std::optional<std::int64_t> spawned_at;
  std::optional<std::string> map;
  bool operator==(const SessionRow&) const = default;
};

using TextPair = std::pair<std::string, std::string>;

struct PeriodRecord {
  std::string period;
  std::optional<std::string> books;
  std::optional<std::string> status;
  std::vector<TextPair> interruptions;  // started, stopped
  bool operator==(const PeriodRecord&) const = default;
};

// Over the elements of a JSON array (anything else holds no records).
std::vector<IdentityRow> identity_rows(const json::Value& identities);
std::vector<std::string> periods_with_entry(const json::Value& periods);
std::vector<TextPair> session_messages(const json::Value& sessions);
std::vector<TextPair> session_questions(const json::Value& sessions);
std::vector<std::pair<std::string, std::optional<std::string>>> session_resets(const json::Value& sessions);
std::vector<SessionRow> session_rows(const json::Value& sessions);
std::vector<TextPair> interruption_spans(const json::Value& interruptions);
std::vector<PeriodRecord> period_records(const json::Value& periods);

// The text of a file that holds more than white space; none for a file that
// is missing, unreadable or blank.
std::optional<std::string> read_nonblank_file(const std::filesystem::path& path);

// Notes read from a folder by name. A name that is not a plain file name
// (empty, ".", "..", or holding a "/" or "\") is passed over like a missing
// file, so no name reaches outside the folder.
// (name with every trailing ".md" removed, text)
std::vector<TextPair> folder_notes(const std::vector<std::string>& names, const std::filesystem::path& folder);
// The same in the "views" entry of a money folder.
std::vector<TextPair> view_notes(const std::vector<std::string>& names, const std::filesystem::path& vault,
                                 std::optional<std::string_view> set);
// In the "lines" subfolder: (name without ".md", text).
std::vector<TextPair> line_notes(const std::vector<std::string>& names, const std::filesystem::path& folder);
// In the "evidence" subfolder: ("evidence/<name>", text).
std::vector<TextPair> evidence_notes(const std::vector<std::string>& names, const std::filesystem::path& folder);
// "rows/<item>.md": (item, text).
std::vector<TextPair> row_notes(const std::vector<std::string>& items, const std::filesystem::path& folder);

// Every piece that reads as a signed 64-bit whole number.
std::vector<std::int64_t> number_pieces(const std::vector<std::string>& pieces);

// Each set of books with each of its period-close runs, in order.
template <class Run>
std::vector<std::pair<std::string, Run>> set_period_runs(
    const std::vector<std::string>& sets, const std::function<std::vector<Run>(std::string_view set)>& runs_of) {
  std::vector<std::pair<std::string, Run>> out;
  for (const std::string& set : sets) {
    for (Run& run : runs_of(set)) out.emplace_back(set, std::move(run));
  }
  return out;
}

}  // namespace qm::decisions

namespace qm::codec {

template <>
inline constexpr auto describe<qm::decisions::IdentityRow> = record<qm::decisions::IdentityRow>(
    "IdentityRow", field(&qm::decisions::IdentityRow::id, "id"), field(&qm::decisions::IdentityRow::name, "name"),
    field(&qm::decisions::IdentityRow::demo, "demo"));

}  // namespace qm::codec
