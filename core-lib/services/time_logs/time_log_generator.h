// Time-log notes into data files. Each Markdown note of the time-logs folder
// (notes folder / the plug-in's `logsFolder`, "time-logs" by default) is
// parsed into "<notes>/parsed-time-logs/<note path without .md>/data.json";
// a note whose text has not changed since its file was written is skipped.
//
//   auto summary = generate_all_time_log_data(notes / time_logs_folder_setting(notes),
//                                             notes / "parsed-time-logs", reporting_factor_setting(notes), false);
//
// Blocking (file reads and writes); async callers run it on the blocking pool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/services/time_logs/time_log_parser.h"
#include "platform/error.h"

namespace qm::time_logs {

inline constexpr std::string_view kParsedTimeLogsFolder = "parsed-time-logs";
inline constexpr std::string_view kDefaultLogsFolder = "time-logs";

// The hash a data file keeps of its note's whole text (a 32-bit string hash
// over the text's UTF-16 units, in base 36).
std::string time_log_source_hash(std::string_view text);
// Sum of the numeric `hours` of the entries, in minutes, to two decimals.
double tracked_minutes(const json::Array& entries);

// The plug-in's settings in the notes folder; never fail (defaults, logged).
std::string time_logs_folder_setting(const std::filesystem::path& notes_dir);
double reporting_factor_setting(const std::filesystem::path& notes_dir);

struct Unchanged {};
struct Parsed {
  bool had_previous = false;
  double previous_minutes = 0;
  std::string source_path;
  std::string status;
  double new_minutes = 0;
};
using GenerateOutcome = std::variant<Unchanged, Parsed, Error>;

struct GenerationSummary {
  std::vector<std::string> errors;
  std::vector<Parsed> parsed;
  std::uint64_t parsed_count = 0;
  std::uint64_t skipped_count = 0;
  std::uint64_t total = 0;
};

GenerateOutcome generate_time_log_data(const std::filesystem::path& note, const std::filesystem::path& output_dir,
                                       std::string_view source_path, double reporting_factor, TimeLogParser& parser,
                                       bool force);

Result<GenerationSummary> generate_all_time_log_data(const std::filesystem::path& source_dir,
                                                     const std::filesystem::path& output_root, double reporting_factor,
                                                     bool force);

// Re-parses the given changed notes (paths outside `source_dir` are
// skipped), logging each note's outcome; one parser serves the batch.
void process_changed_time_logs(const std::vector<std::filesystem::path>& paths, const std::filesystem::path& source_dir,
                               const std::filesystem::path& output_root, double reporting_factor);

// The data-file folder of a note: the output root joined with the note's path
// relative to the time-logs folder, without its extension; and the
// `sourcePath` text written into it.
std::filesystem::path data_folder_of(const std::filesystem::path& output_root, const std::filesystem::path& relative);
std::string source_path_text(const std::filesystem::path& relative);

// Shortest decimal form of a number without exponent (90, 90.5).
std::string minutes_text(double minutes);

}  // namespace qm::time_logs
