// Small routines every importer shares: offset texts of entries ("+0200"),
// local dates and five-minute slots of Unix times, RFC 3339 texts in a given
// offset, a file replaced through a temporary sibling, and the two rules of
// the message importers (finding their outside program, and one message as
// one entry).
//
//   std::int64_t east = parse_utc_offset("+0200");               // 7200
//   auto [date, slot] = local_day_and_slot(ts, "+0200");         // "2024-03-05", 485
//   BreadcrumbEntry e = message_entry("Telegram", chat, from, text, ts, offset);
//
// Rules a caller must know:
// - Nothing here fails except write_replacing_file and the program lookup;
//   unreadable offsets count 0 and out-of-range times give fallback texts.
// - write_replacing_file writes through "<stem>.tmp-write" beside the target:
//   two threads must not replace the same file at once.
// - locate_importer_program runs `which` with a time limit (a hung lookup
//   never stalls the caller).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/breadcrumb_data.h"
#include "platform/error.h"

namespace qm::services::importers {

// Seconds east of UTC of a sign and four digits ("+0200", "-0530"); 0 for a
// text shorter than five bytes, and each unreadable part counts 0.
std::int64_t parse_utc_offset(std::string_view offset);

// "%Y-%m-%d" of the instant in the system time zone; "1970-01-01" out of range.
std::string local_date_of_timestamp(std::int64_t unix_seconds);

// The local date (empty when out of range) and the minute of the local day
// rounded down to a multiple of five, in the given offset.
struct DayAndSlot {
  std::string date;
  std::uint32_t slot = 0;
  friend bool operator==(const DayAndSlot&, const DayAndSlot&) = default;
};
DayAndSlot local_day_and_slot(std::int64_t unix_seconds, std::string_view offset);

// "2024-03-05T14:30:00+02:00" (never "Z"); an offset of a day or more counts
// as 0; empty when out of range.
std::string rfc3339_in_offset(std::int64_t unix_seconds, std::string_view offset);

// Replaces the file through "<path without extension>.tmp-write". Errors:
// "Failed to write <tmp>: <why>" (target untouched) and "Failed to replace
// <path>: <why>". Creates no folders.
Result<void> write_replacing_file(const std::filesystem::path& path, std::string_view contents);

// The outside program of a message importer: the first candidate path where
// something exists, otherwise what `which <lookup_name>` prints (trimmed),
// otherwise none. `display_name` and `log_target` name the two log lines.
std::optional<std::string> locate_importer_program(std::span<const std::string> candidates,
                                                   std::string_view lookup_name, std::string_view display_name,
                                                   std::string_view log_target);

// One chat message as an entry: text "<sender>: <message>", the local date of
// the instant, hours 0, and the import's offset text.
models::BreadcrumbEntry message_entry(std::string_view source_label, std::string_view chat, std::string_view sender,
                                      std::string_view message, std::int64_t unix_seconds, std::string_view offset);

// Unix seconds of an RFC 3339 date-time (a blank may stand for "T"; lower
// case "t"/"z" accepted; nothing may follow); none for any other text.
std::optional<std::int64_t> read_message_time(std::string_view text);

// The outcome of an outside program of an importer.
struct ProgramOutput {
  int exit_code = -1;  // -1 when a signal ended it
  std::string out;
  std::string err;
};

// Runs `program` from an argument list (no shell), standard input empty, both
// outputs captured, with `env` changes. A program still running after the
// importers' time limit (10 minutes; QM_IMPORTER_TIME_LIMIT_MS overrides it)
// is killed and fails with "<display_name> did not finish within <n> seconds".
// Failing to start fails with the system's error text.
Result<ProgramOutput> run_importer_program(const std::string& program, std::vector<std::string> args,
                                           std::vector<std::pair<std::string, std::optional<std::string>>> env,
                                           std::string_view display_name);

// As run_importer_program, but the standard output is handed to `on_out`
// piece by piece as it comes and never kept whole (standard error: its start
// only). `on_out` answers false to stop the program; `stopped` then says so.
struct StreamedProgramOutput {
  int exit_code = -1;  // -1 when a signal ended it
  std::string err;
  bool stopped = false;
};
Result<StreamedProgramOutput> run_importer_program_streamed(
    const std::string& program, std::vector<std::string> args,
    std::vector<std::pair<std::string, std::optional<std::string>>> env, std::string_view display_name,
    const std::function<bool(std::string_view)>& on_out);

// Days from 1970-01-01 of a "%Y-%m-%d" date that exists; none otherwise.
std::optional<std::int64_t> date_day_number(std::string_view date);

// Rounded half away from zero, clamped to the 64-bit range; 0 for NaN.
std::int64_t round_saturating(double value);

// Where an incremental import starts reading: 00:00 of the local day (system
// time zone) on which the last import ran, so that every day the import
// touches is fetched whole. None when `last_imported_at` is absent or not an
// RFC 3339 time.
std::optional<std::int64_t> import_window_start(const std::optional<std::string>& last_imported_at);

// The instant as RFC 3339 in UTC with "+00:00", as the importers hand it on.
std::string utc_rfc3339(std::int64_t unix_seconds);

}  // namespace qm::services::importers
