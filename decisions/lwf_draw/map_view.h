// One view of one map as SVG text: the radar ("map"), the network graph
// ("network") or the lifelines ("lifelines"), as of a day, with the
// person's view options. Absent for a missing map, a day that is no date or
// any other view word.
//
//   auto svg = draw_map_view(files, "shop", "network", "2025-03-10", words, "en", ViewOpts{.show_people = true});
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/lwf_draw/radar.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_vocabulary.h"
#include "platform/error.h"

namespace qm::decisions::lwf_draw {

struct ViewOpts {
  std::optional<std::string> kind;
  bool who_pays = false;
  bool inner_open = false;
  std::optional<json::Value> selection;
  bool show_people = false;
  bool show_archived = false;
  std::optional<std::string> focus_party;
  std::vector<std::string> expanded;
  std::optional<std::string> sector;
  std::optional<std::string> logo;  // filled by the caller, never from the page
};

// The page sends its options as a JSON object (`opts`): every key may be
// missing, unknown keys are skipped, and `logo` is never read from it.
Result<ViewOpts> read_view_opts(json::Value opts);

RadarOpts radar_opts(const ViewOpts& opts);

std::optional<std::string> draw_map_view(const maps::VaultFileSet& files, std::string_view slug, std::string_view view,
                                         std::string_view today, const maps::MapVocabulary& vocabulary,
                                         std::string_view locale, const ViewOpts& opts);

}  // namespace qm::decisions::lwf_draw
