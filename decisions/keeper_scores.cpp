#include "decisions/keeper_scores.h"

#include <algorithm>
#include <cstdio>

#include "base/civil_days.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "platform/files.h"

namespace qm::decisions {

std::uint64_t asset_note_richness(const std::filesystem::path& note) {
  const auto text = platform::read_file(note);
  if (!text || !base::is_valid_utf8(*text)) return 0;
  struct Row {
    std::string_view key;
    size_t min_length;  // 0: the line must be exactly `key`
    std::uint64_t points;
  };
  constexpr Row kRows[] = {
      {"caption:", 11, 40},          {"triage_status:", 14, 25}, {"visual_status: done", 0, 20},
      {"audio_status: done", 0, 10}, {"transcription:", 17, 5},  {"people:", 9, 5},
      {"location_name:", 16, 5},
  };
  std::uint64_t score = 0;
  size_t lines = 0;
  for (std::string_view line : split_lines(*text)) {
    if (++lines > 50) break;
    for (const Row& row : kRows) {
      const bool match =
          row.min_length == 0 ? line == row.key : line.starts_with(row.key) && line.size() >= row.min_length;
      if (match) {
        score += row.points;
        break;
      }
    }
  }
  return score;
}

std::uint64_t voice_memo_keeper_score(const VoiceMemoItem& item) {
  std::uint64_t score = static_cast<std::uint64_t>(std::clamp<std::int64_t>(item.transcript_len, 0, 10000));
  if (item.accepted) score += 50000;
  if (item.only_txt) score += 30000;
  if (item.audio_done) score += 20000;
  return score;
}

bool path_has_capture_day(std::string_view path, std::optional<std::int64_t> captured_at) {
  if (!captured_at) return false;
  // Floor division: a time before 1970 falls on the day before.
  std::int64_t days = *captured_at / 86400;
  if (*captured_at % 86400 < 0) --days;
  const base::CivilDay day = base::civil_from_days(days);
  if (day.year < 0 || day.year > 9999) return false;
  char folder[32];
  std::snprintf(folder, sizeof folder, "/%04lld/%02u/%02u/", static_cast<long long>(day.year), day.month, day.day);
  return path.find(folder) != std::string_view::npos;
}

std::optional<std::string> dominant_value(const std::map<std::string, std::uint64_t>& tally, std::uint64_t total) {
  if (tally.empty() || total == 0) return std::nullopt;
  const auto top =
      std::max_element(tally.begin(), tally.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (top->second > 2 && static_cast<double>(top->second) / static_cast<double>(total) >= 0.25) return top->first;
  return std::nullopt;
}

}  // namespace qm::decisions
