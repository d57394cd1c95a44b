// Whether the media converter offers the optional filters that tone-map
// high-dynamic-range clips, read from its "-filters" listing.
#pragma once

#include <string>
#include <vector>

namespace qm::models {

// Names match whole and byte for byte: no trimming, no case folding.
bool filters_hold_zscale(const std::vector<std::string>& filters);
bool filters_hold_tonemap(const std::vector<std::string>& filters);
// True when the converter offers both zscale and tonemap.
bool tone_mapping_available(const std::vector<std::string>& filters);

}  // namespace qm::models
