#include "decisions/small_parsers.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

TEST(SmallParsers, IntPairs) {
  using Pair = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(parse_int_pair("12,-34"), (Pair{12, -34}));
  EXPECT_EQ(parse_int_pair("+7,8"), (Pair{7, 8}));
  EXPECT_EQ(parse_int_pair("1,2,3"), std::nullopt);  // the second part is "2,3"
  EXPECT_EQ(parse_int_pair("-9223372036854775808,9223372036854775807"), (Pair{INT64_MIN, INT64_MAX}));
  for (std::string_view bad : {"12,", ",5", "-,5", "1 ,2", "1, 2", "99999999999999999999,1", "12", "+-1,2", "a,1", ""})
    EXPECT_EQ(parse_int_pair(bad), std::nullopt) << bad;
}

TEST(SmallParsers, QuotedItemsCompareWithoutTheirQuotes) {
  EXPECT_FALSE(unquoted_item_differs("'photo-1.jpg'", "photo-1.jpg"));
  EXPECT_TRUE(unquoted_item_differs("\"photo-2.jpg\"", "photo-1.jpg"));
  EXPECT_FALSE(unquoted_item_differs("\"'photo-1.jpg\"'", "photo-1.jpg"));
  EXPECT_TRUE(unquoted_item_differs("", "photo-1.jpg"));
}

TEST(SmallParsers, EntityKindOfRegistryPaths) {
  EXPECT_EQ(entity_kind_of_registry_path("Registry/me/people/rudi.md"), "people");
  EXPECT_EQ(entity_kind_of_registry_path("Registry/x/groups/g.md"), "groups");
  for (std::string_view bad :
       {"Registry/me/people/sub/rudi.md", "Registry/me/pets/rex.md", "Registry/me/people/rudi.txt",
        "Registry/me/people/md", "Notes/me/people/rudi.md", "Registry/me/people"})
    EXPECT_EQ(entity_kind_of_registry_path(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qm::decisions
