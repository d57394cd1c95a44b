// The strategy studios beside the growth maps: each a folder of
// Notes/lurewell/studios/ with a charter, a queue of cards and its last
// reply, read from the growth-map file set; and the lanes of the map home,
// one per studio and one per studio and map on which its question cards sit.
//
//   auto studios = read_studios(files, "Notes/lurewell/studios");
//   auto lanes = lay_studio_lanes(studios, cards, working_studios(sessions), maps);
//
// Pure and forgiving: a folder without a charter is no studio, a card
// without front matter is open, a reply without `at` is no reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/json_value.h"
#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

// The value of `key` in a note's front matter ("---" line to "\n---"): the
// first line whose text before its first ":" is, trimmed, the key and whose
// value, trimmed and without surrounding double quotes, is not empty.
std::optional<std::string> front_matter_value(std::string_view note, std::string_view key);

struct StudioReply {
  std::string at;
  std::string text;
  std::optional<std::string> card;
  bool operator==(const StudioReply&) const = default;
};

struct QueueCard {
  std::string key;  // "queue/<file name>"
  std::string title;
  std::string status;  // "open" when the card has none
  std::optional<std::string> map;
  std::optional<std::string> period;
  bool operator==(const QueueCard&) const = default;
};

struct Studio {
  std::string key;
  std::string name;
  std::string summary;
  std::string path;
  std::optional<StudioReply> reply;
  std::vector<QueueCard> cards;  // without the done ones
  std::uint64_t open = 0;
  std::uint64_t working = 0;
  std::uint64_t blocked = 0;
  std::uint64_t done = 0;
};

// The studios below `folder`, by key in byte order.
std::vector<Studio> read_studios(const VaultFileSet& files, std::string_view folder);

struct LaneCard {
  std::string slug;
  std::string question;
  std::optional<std::string> studio;
  std::optional<std::string> books;
};

using MapEntry = std::pair<std::string, std::string>;  // slug, display name

struct StudioLane {
  std::string key;
  std::string name;
  std::string title;
  std::string label;
  std::string summary;
  std::vector<std::pair<std::string, std::string>> cards;  // slug, question
  std::optional<std::string> map_slug;
  std::optional<std::string> map_name;
  std::optional<std::string> reply;
  std::optional<std::string> reply_at;
  std::uint64_t queue_count = 0;
  std::uint64_t blocked_count = 0;
  bool working = false;
  bool quiet = true;
  bool strategy = false;
};

// The studios whose round works now: the `map` of every "parsed" entry of
// cadence "studio", sorted, without repeats.
std::vector<std::string> working_studios(const json::Value& sessions_reply);
const MapEntry* find_map(const std::optional<std::string>& slug, const std::vector<MapEntry>& maps);
StudioLane new_lane(const std::vector<Studio>& studios, const std::vector<std::string>& working, std::string_view key,
                    std::string_view title, std::string_view summary, std::uint64_t queue_count,
                    std::uint64_t blocked_count);
std::vector<StudioLane> lay_studio_lanes(const std::vector<Studio>& studios, const std::vector<LaneCard>& cards,
                                         const std::vector<std::string>& working, const std::vector<MapEntry>& maps);

}  // namespace qm::decisions::maps
