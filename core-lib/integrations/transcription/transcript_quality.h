// Checks of a finished transcript for the ways a speech engine fails without
// an error: a phrase looped over and over, undecodable characters, page after
// page of nearly the same text, letters of several writing systems mixed
// inside words; and whether the transcript stops long before the recording
// does. Pure functions: the caller decides what a warning leads to.
//
//   if (auto w = transcript_quality_warning(text)) log_warning(*w);
//   // "Quality issues detected (full text preserved): adjacent_repetition unit=\"abc\" run=6"
//   if (auto w = transcript_truncation_warning(600, 500)) ...
//   // "The transcript ends at 8:20 of a 10:00 recording (text kept as transcribed)."
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::integrations::transcription {

struct AdjacentRepetition {
  std::string unit;
  std::uint64_t run = 0;
};
struct ReplacementChars {
  std::uint64_t count = 0;
  double ratio = 0;
};
struct LowDiversity {
  double ratio = 0;
};
struct MixedScripts {
  std::uint8_t distinct = 0;
  std::uint8_t transitions = 0;
};
// At most one of each kind, always in this order.
using QualityIssue = std::variant<AdjacentRepetition, ReplacementChars, LowDiversity, MixedScripts>;

struct RepetitionFinding {
  std::string unit;
  std::size_t start = 0;
  std::uint64_t run = 0;
};

// The longest run (most copies, at least 3) of a unit of 3 to 40 bytes
// repeated back to back; the shorter unit and earlier place win ties.
std::optional<RepetitionFinding> find_adjacent_repetition(std::string_view text);
std::vector<QualityIssue> analyse_transcript_quality(std::string_view text);
// The text form of an issue, as the warning lists it.
std::string quality_issue_text(const QualityIssue& issue);
std::optional<std::string> transcript_quality_warning(std::string_view text);

// A warning when at least 30 s and over 15 % of the recording lie after the
// transcript's end.
std::optional<std::string> transcript_truncation_warning(double duration_secs, double transcript_end_secs);
// Whole seconds as "m:ss", or "h:mm:ss" from an hour on (negatives count as 0).
std::string clock_duration_text(double secs);

// "<n> s" under two minutes, whole minutes as "<n> min" from then on.
std::string format_duration_short(std::uint64_t secs);

}  // namespace qm::integrations::transcription
