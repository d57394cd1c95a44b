#include "core-lib/services/photo_cloud_ids.h"

#include <gtest/gtest.h>

namespace qm::services {
namespace {

TEST(PhotoCloudIds, KeysNeedAFirstFieldTwoColonsAndEightCharacters) {
  EXPECT_EQ(cloud_picture_key("A:001:ABCDEFGH"), "ABCDEFGH");
  EXPECT_EQ(cloud_picture_key("A:001:ABCD:EFGH"), "ABCD:EFGH");
  EXPECT_EQ(cloud_picture_key("A:001:SHORT"), std::nullopt);
  EXPECT_EQ(cloud_picture_key(":001:ABCDEFGH"), std::nullopt);
  EXPECT_EQ(cloud_picture_key("A:ABCDEFGHIJ"), std::nullopt);
}

TEST(PhotoCloudIds, NeighboursFromOtherLibrariesWithinTwoSeconds) {
  auto db = index::Connection::open_in_memory();
  ASSERT_TRUE(db);
  ASSERT_TRUE(
      db->execute("CREATE TABLE registry_items (photo_uuid TEXT, cloud_identifier TEXT, captured_at INTEGER);"
                  "INSERT INTO registry_items VALUES ('p1', 'A:001:ABCDEFGH', 100);"
                  "INSERT INTO registry_items VALUES ('x1', 'C:001:ABCDEFGH', 102);"
                  "INSERT INTO registry_items VALUES ('x2', 'B:001:ABCDEFGH', 101);"
                  "INSERT INTO registry_items VALUES ('x3', 'B:001:ABCDEFGH', 101);"
                  "INSERT INTO registry_items VALUES ('x4', 'A:002:ABCDEFGH', 100);"
                  "INSERT INTO registry_items VALUES ('x5', 'D:001:ABCDEFGH', 103);"
                  "INSERT INTO registry_items VALUES ('x6', 'E:001:ABCDEFGH', 99);"
                  "INSERT INTO registry_items VALUES ('p2', 'A:001:SHORT', 100);"));
  auto found = lookup_photo_cloud_id(*db, {"p1", "p2", "p1", "missing"});
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ(found->at("p1"), (std::vector<std::string>{"B:001:ABCDEFGH", "E:001:ABCDEFGH", "C:001:ABCDEFGH"}));
}

TEST(PhotoCloudIds, PhotoCopyCandidates) {
  auto db = index::Connection::open_in_memory();
  ASSERT_TRUE(db);
  // The photo is "A:001:ABCDEFGH" captured at 100.
  ASSERT_TRUE(
      db->execute("CREATE TABLE registry_items (cloud_identifier TEXT, captured_at);"
                  "INSERT INTO registry_items VALUES ('A:001:ABCDEFGH', 100);"  // the photo itself
                  "INSERT INTO registry_items VALUES ('A:002:ABCDEFGH', 101);"  // same library
                  "INSERT INTO registry_items VALUES ('B:001:ABCDEFGH', 98);"   // a copy, 2 s before
                  "INSERT INTO registry_items VALUES ('C:001:ABCDEFG', 100);"   // key of 7 bytes
                  "INSERT INTO registry_items VALUES ('D:001:ZZZZZZZZ', 100);"  // another picture
                  "INSERT INTO registry_items VALUES (NULL, 100);"
                  "INSERT INTO registry_items VALUES ('E:001:ABCDEFGH', 'noon');"  // unreadable time
                  "INSERT INTO registry_items VALUES ('F:9:ABCDEFGH', 103);"));
  auto rows = db->prepare("SELECT cloud_identifier, captured_at FROM registry_items");
  ASSERT_TRUE(rows);
  EXPECT_EQ(photo_copy_candidates(*rows, "A:001:ABCDEFGH", "ABCDEFGH", 100),
            (std::vector<std::pair<std::uint64_t, std::string>>{{2, "B:001:ABCDEFGH"}, {3, "F:9:ABCDEFGH"}}));
}

}  // namespace
}  // namespace qm::services
