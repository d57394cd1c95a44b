#include "core/models/film_filters.h"

#include <gtest/gtest.h>

namespace qm::models {
namespace {

TEST(FilmFilters, ToneMappingNeedsBothExactNames) {
  struct Case {
    std::vector<std::string> filters;
    bool zscale, tonemap, flag;
  };
  const Case cases[] = {
      {{}, false, false, false},
      {{"tonemap"}, false, true, false},
      {{"zscale"}, true, false, false},
      {{"tonemap", "xfade", "zscale"}, true, true, true},
      {{"zscale", "loudnorm", "tonemap"}, true, true, true},
      {{"Zscale", "zscale ", "tonemap_opencl"}, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(filters_hold_zscale(c.filters), c.zscale);
    EXPECT_EQ(filters_hold_tonemap(c.filters), c.tonemap);
    EXPECT_EQ(tone_mapping_available(c.filters), c.flag);
  }
}

}  // namespace
}  // namespace qm::models
