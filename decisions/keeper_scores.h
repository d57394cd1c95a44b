// Which copy of a duplicate to keep: how much work an asset note already
// carries, how valuable a voice-memo item is, and whether a file lies in the
// dated folder of the day it was captured. Also the dominant value of a
// tally (the place or person that marks a year).
//
//   std::ranges::stable_sort(notes, std::greater{}, asset_note_richness);
//   path_has_capture_day("Media/2024/03/07/a.m4a", capture_seconds);  // true on 7 March 2024 UTC
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qm::decisions {

// Points for each processed field among the first 50 lines of the note; 0
// for a note that cannot be read as text.
std::uint64_t asset_note_richness(const std::filesystem::path& note);

struct VoiceMemoItem {
  std::string file_path{};
  std::optional<std::int64_t> captured_at{};  // seconds since 1970 UTC
  std::int64_t transcript_len = 0;
  bool accepted = false;
  bool audio_done = false;
  bool only_txt = false;
};

// An accepted transcript outweighs everything, then a transcript-only entry,
// then a processed recording; the transcript length (up to 10000) decides
// among the rest.
std::uint64_t voice_memo_keeper_score(const VoiceMemoItem& item);

// Whether `path` holds "/YYYY/MM/DD/" of the capture day in UTC.
bool path_has_capture_day(std::string_view path, std::optional<std::int64_t> captured_at);

// The value with the highest count when it counts at least 3 and at least a
// quarter of `total`; absent otherwise.
std::optional<std::string> dominant_value(const std::map<std::string, std::uint64_t>& tally, std::uint64_t total);

}  // namespace qm::decisions
