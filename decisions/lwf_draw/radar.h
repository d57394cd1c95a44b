// The radar: the "map" view of a map as one SVG text. Bands are rings (how
// close a party stands), sectors the channels people come through; every
// cell is a press target with its figure, recent movers, stuck and listed
// parties are dots, the map's name sits in the centre.
//
//   std::string svg = draw_radar(*screen, RadarOpts{}, vocabulary, RadarTexts{});
//
// Pure: no files, no clock; whatever the names hold, the text is well-formed
// XML. What the page may press is named by data attributes (data-hit,
// data-sector, data-owner, data-band, data-party).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "decisions/lwf_draw/conventions.h"
#include "decisions/lwf_draw/radar_labels.h"
#include "decisions/maps/map_state.h"
#include "decisions/maps/map_vocabulary.h"

namespace qm::decisions::lwf_draw {

struct RadarOpts {
  std::optional<std::set<std::string>> pin;
  std::optional<Selection> selection;
  std::optional<std::string> kind;
  std::optional<std::string> logo;
  bool who_pays = false;
  bool inner_open = false;
};

std::string draw_radar(const maps::MapScreen& state, const RadarOpts& opts, const maps::MapVocabulary& vocabulary,
                       const RadarTexts& texts);

}  // namespace qm::decisions::lwf_draw
