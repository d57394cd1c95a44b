// Small list steps of the life pieces, the caption scanner and the
// work-streams list: hour lines of a day and two filters. None writes, logs
// or fails.
//
//   std::map<std::string, HourAggregate> hours{{"07", {.place = "Quay", .photos = 2}}};
//   format_hour_lines(std::move(hours), rows);   // {"07:00", "Quay · 2 photos"}
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/yaml_value.h"
#include "core-lib/services/registry_index/queues.h"
#include "core/models/areas_records.h"
#include "core/models/life_story.h"

namespace qm::services {

// What one local hour of a day holds.
struct HourAggregate {
  std::string place;
  std::uint64_t photos = 0;
  std::uint64_t memos = 0;
  std::uint64_t work = 0;
  std::string note;
};

// Appends ("HH:00", line) for each hour in key order; the line is the place,
// the counts ("1 photo, 2 memos, work") and the note joined by " · ", the
// place and the note left out when empty.
void format_hour_lines(std::map<std::string, HourAggregate> hours, std::vector<models::PieceRow>& lines);

// The captions waiting, as (path, capture time), of the identity's folder
// below `base`; every one when there is no identity folder.
std::vector<std::pair<std::filesystem::path, std::optional<std::int64_t>>> keep_identity_visual_assets(
    const std::vector<index::PendingItem>& items, const std::optional<std::string>& identity_folder,
    const std::filesystem::path& base);

// The workstreams of the area `area_slug`, without the one that makes
// streams ("biz-streams").
std::vector<models::WorkstreamSummary> keep_workstream_cards(std::vector<models::WorkstreamSummary> workstreams,
                                                             std::string_view area_slug);

}  // namespace qm::services
