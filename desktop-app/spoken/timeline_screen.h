// The timeline and the year cursor, read from the vault's index: the year
// bands with their counts, the items of one band or of a search (at most
// 500, newest first, each a ready-to-show row), the years that hold items,
// and whether the year cursor filters a view.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "codec/json_value.h"
#include "platform/error.h"
#include "desktop-app/spoken/spoken_replies.h"

namespace qm::desktop {

inline constexpr std::int64_t kTimelineRowCap = 500;

// The filter's conditions joined with " AND " (empty for no filter) and
// their parameters in order. The search is matched literally: "%", "_" and
// "\" are escaped in its LIKE pattern.
struct TimelineFilter {
  std::string condition;
  std::vector<std::string> params;
};
TimelineFilter timeline_filter(const std::vector<std::string>& types, bool only_failed, const std::string& query);

// One item's columns as the rows query reads them.
struct TimelineItem {
  std::string file_path;
  std::optional<std::string> item_type, caption, transcription, location_name, time_text, time_client, time_project,
      time_category, time_log_name, audio_status, visual_status, people, locality, country;
  std::optional<std::int64_t> captured_at, transcription_accepted;
  std::optional<double> time_hours, duration_secs;
};
std::string timeline_row_text(const TimelineItem& item);
TimelineRow timeline_row_reply(const TimelineItem& item);

qm::Result<TimelineScreenReply> timeline_screen_reply();
qm::Result<TimelineRowsAnswer> timeline_rows_reply(std::optional<std::int64_t> year,
                                                   const std::vector<std::string>& types, bool only_failed,
                                                   const std::string& query);
qm::Result<YearStripReply> year_strip_reply();
YearAppliesReply year_applies_reply(const std::string& target, const std::string& title);

}  // namespace qm::desktop
