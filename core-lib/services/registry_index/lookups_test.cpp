#include "core-lib/services/registry_index/lookups.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"
#include "core-lib/services/registry_index/timeline_queries.h"

namespace qm::index {
namespace {

using testing::LogCapture;
using testing::TempIndex;

TEST(FindByHash, AllItemsOfTheHashNewestFirstSkippingUnreadableRows) {
  TempIndex t;
  EXPECT_TRUE(find_by_hash(*t.index, "h1")->empty());
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, status, source_file_xxhash, captured_at) VALUES
      ('/old.md', 'voice_memo', 'done', 'h1', 100),
      ('/undated.md', 'voice_memo', 'done', 'h1', NULL),
      ('/new.md', 'voice_memo', 'pending', 'h1', 200),
      ('/broken.md', 'voice_memo', 'done', 'h1', 'noon'),
      ('/other.md', 'voice_memo', 'done', 'h2', 300);
  )sql");
  LogCapture log;
  auto items = find_by_hash(*t.index, "h1");
  ASSERT_TRUE(items);
  std::vector<std::string> paths;
  for (const auto& i : *items) paths.push_back(i.file_path.value_or(""));
  EXPECT_EQ(paths, (std::vector<std::string>{"/new.md", "/old.md", "/undated.md"}));
  EXPECT_EQ(log.count("Failed to parse row in find_by_hash: "), 1);
}

TEST(Lookups, BySourceFileAtMostFive) {
  TempIndex t;
  for (int i = 0; i < 7; ++i)
    t.exec("INSERT INTO registry_items (file_path, item_type, source_file) VALUES ('/n" + std::to_string(i) +
           ".md', 'voice_memo', '/audio/a.m4a')");
  EXPECT_EQ(items_by_source_file(*t.index, "/audio/a.m4a")->size(), 5u);
  EXPECT_TRUE(items_by_source_file(*t.index, "/audio/other.m4a")->empty());
}

TEST(Lookups, ByPhotoUuidAndCaptureTime) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, photo_uuid, captured_at) VALUES
      ('/a.md', 'photo', 'U1', 1700000000), ('/b.md', 'photo', 'U2', NULL);
  )sql");
  EXPECT_EQ(*find_by_photo_uuid(*t.index, "U1"), (PhotoMatch{"/a.md", 1700000000}));
  EXPECT_EQ(*find_by_photo_uuid(*t.index, "U2"), (PhotoMatch{"/b.md", std::nullopt}));
  EXPECT_EQ(*find_by_photo_uuid(*t.index, "U3"), std::nullopt);

  EXPECT_EQ(*captured_at_for_path(*t.index, "/a.md"), 1700000000);
  EXPECT_EQ(*captured_at_for_path(*t.index, "/b.md"), std::nullopt);
  EXPECT_EQ(*captured_at_for_path(*t.index, "/missing.md"), std::nullopt);
  t.exec("UPDATE registry_items SET captured_at = 'soon' WHERE file_path = '/b.md'");
  EXPECT_FALSE(captured_at_for_path(*t.index, "/b.md"));
}

TEST(Lookups, CountsByKind) {
  TempIndex t;
  EXPECT_EQ(*registry_item_counts(*t.index), (ItemTypeCounts{0, 0, 0, 0}));
  EXPECT_TRUE(index_is_empty(*t.index));
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, photo_uuid, is_hidden) VALUES
      ('/p1.md', 'photo', 'U1', NULL), ('/p2.md', 'photo', 'U2', 0), ('/p3.md', 'photo', 'U3', 1),
      ('/p4.md', 'photo', NULL, NULL), ('/v.md', 'video', 'U5', NULL), ('/b', 'breadcrumb', NULL, NULL),
      ('/t', 'time_entry', NULL, NULL);
  )sql");
  EXPECT_EQ(*registry_item_counts(*t.index), (ItemTypeCounts{4, 1, 0, 1}));
  EXPECT_EQ(*count_registry_items(*t.index), 7);
  EXPECT_FALSE(index_is_empty(*t.index));
  EXPECT_EQ(*count_library_photos(*t.index), 2);
}

TEST(Lookups, LatestPhotoUuid) {
  TempIndex t;
  EXPECT_EQ(*latest_photo_uuid(*t.index), std::nullopt);
  t.exec(R"sql(
    INSERT INTO registry_items (file_path, item_type, photo_uuid, is_hidden, captured_at) VALUES
      ('/old.md', 'photo', 'OLD', 0, 1), ('/new.md', 'photo', 'NEW', NULL, 2), ('/hidden.md', 'photo', 'H', 1, 3);
  )sql");
  EXPECT_EQ(*latest_photo_uuid(*t.index), "NEW");
}

TEST(Lookups, AnUnreadableIndexCountsAsEmpty) {
  TempIndex t;
  t.exec("INSERT INTO registry_items (file_path, item_type) VALUES ('/a.md', 'photo'); DROP TABLE registry_items;");
  EXPECT_TRUE(index_is_empty(*t.index));
  EXPECT_FALSE(count_registry_items(*t.index));
}

}  // namespace
}  // namespace qm::index
