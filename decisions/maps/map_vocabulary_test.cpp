#include "decisions/maps/map_vocabulary.h"

#include <gtest/gtest.h>

namespace qm::decisions::maps {
namespace {

TEST(MapVocabulary, EditionsAndTheirTables) {
  EXPECT_FALSE(map_vocabulary(utils::Edition::Hearthly));
  EXPECT_FALSE(map_vocabulary(utils::Edition::Tonewell));
  const auto q = *map_vocabulary(utils::Edition::Quillmoor);
  const auto l = *map_vocabulary(utils::Edition::Lurewell);
  const auto t = *map_vocabulary(utils::Edition::Tallyfern);
  EXPECT_FALSE(l.ring_hints);
  EXPECT_EQ(q.ring_hints->size(), 5u);
  EXPECT_EQ(t.ring_hints->size(), 9u);
  EXPECT_EQ(q.ring_names.back(), "Family");
  EXPECT_EQ(l.ring_names.at(8), "Ambassador");
  EXPECT_EQ(l.sectors.front().first, "organic");
  EXPECT_EQ(l.sectors.back().first, "paid");
  EXPECT_EQ(q.views.front(), (std::pair<std::string, std::string>{"map", "People"}));
  EXPECT_EQ(t.count_many, "{n} clients work with {name}");
  EXPECT_EQ(t.party_word.first, "person or organisation");
  EXPECT_TRUE(t.meetings_first);
  EXPECT_FALSE(l.meetings_first);
  EXPECT_EQ(l.inner_band_label, "USING IT · 5–8");
  EXPECT_EQ(l.sector_hints[2].second, "Everyone’s own relationships");
  EXPECT_EQ(q.paying_label, "");
  EXPECT_EQ(l.at_least_prefix, "At least ");
}

}  // namespace
}  // namespace qm::decisions::maps
