#include "core/models/film_filters.h"

#include <algorithm>

namespace qm::models {
namespace {

bool holds(const std::vector<std::string>& filters, std::string_view name) {
  return std::ranges::find(filters, name) != filters.end();
}

}  // namespace

bool filters_hold_zscale(const std::vector<std::string>& filters) { return holds(filters, "zscale"); }
bool filters_hold_tonemap(const std::vector<std::string>& filters) { return holds(filters, "tonemap"); }
bool tone_mapping_available(const std::vector<std::string>& filters) {
  return filters_hold_zscale(filters) && filters_hold_tonemap(filters);
}

}  // namespace qm::models
