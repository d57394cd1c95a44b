#include "core-lib/services/registry_index/item_row.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

using testing::TempIndex;

TEST(DerivePhotoUuid, OnlyForPhotosWithASourceFile) {
  const std::string abc = "BA7816BF-8F01-CFEA-4141-40DE5DAE2223";
  EXPECT_EQ(derive_photo_uuid("photo", std::string("abc")), abc);
  EXPECT_EQ(derive_photo_uuid("photo", std::string("  abc\t")), abc);
  EXPECT_EQ(derive_photo_uuid("video", std::string("abc")), std::nullopt);
  EXPECT_EQ(derive_photo_uuid("photo", std::string("   ")), std::nullopt);
  EXPECT_EQ(derive_photo_uuid("photo", std::nullopt), std::nullopt);
}

TEST(ListFields, JoinAndSplit) {
  EXPECT_EQ(join_list_field(std::vector<std::string>{"Vov", "Bob"}), "Vov,Bob");
  EXPECT_EQ(join_list_field(std::vector<std::string>{}), "");
  EXPECT_EQ(join_list_field(std::optional<std::vector<std::string>>()), std::nullopt);
  EXPECT_EQ(split_list_field(" a , b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_list_field("a,,b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_list_field(""), (std::vector<std::string>{""}));
}

TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text("/Registry/caf\xC3\xA9.md"), "/Registry/caf\xC3\xA9.md");
  EXPECT_EQ(path_text("/a\xFF"
                      "b.md"),
            "/a\xEF\xBF\xBD"
            "b.md");
  EXPECT_EQ(path_text("/a\xE2\x82"
                      "b"),
            "/a\xEF\xBF\xBD"
            "b");  // one broken sequence, one replacement
}

TEST(FileMtime, ReadsWholeSecondsAndZeroForAMissingFile) {
  qm::testing::TempDir dir;
  const auto file = dir.write("n.md", "x");
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1709285400)) +
                                              std::chrono::milliseconds(750)));
  EXPECT_EQ(file_mtime_seconds(file), 1709285400);
  EXPECT_EQ(file_mtime_seconds(dir / "missing.md"), 0);
}

TEST(BindRegistryItemRow, WritesTheFiftyEightColumns) {
  TempIndex t;
  t.exec(create_item_table_sql(ItemTable::shadow));
  RegistryItemRow row;
  row.file_path = "/r/a.md";
  row.item_type = "photo";
  row.status = "done";
  row.captured_at = 1709285400;
  row.is_favorite = false;
  row.live_video = "clip.mov";
  row.duration_secs = 1.5;
  row.received = true;
  row.file_mtime = 42;
  {
    auto db = t.index->lock();
    auto insert = db->prepare(kInsertShadowItemSql);
    ASSERT_TRUE(insert);
    ASSERT_TRUE(bind_registry_item_row(*insert, row));
    // The same file path again fails on the primary key and reports it.
    EXPECT_FALSE(bind_registry_item_row(*insert, row));
  }
  EXPECT_EQ(t.query_text("SELECT quote(captured_at) || '|' || quote(is_favorite) || '|' || quote(live_photo) || '|' "
                         "|| quote(time_client) || '|' || quote(received) || '|' || file_mtime || '|' || "
                         "quote(indexed_at IS NOT NULL) FROM registry_items_new"),
            "1709285400|0|1|NULL|1|42|1");

  auto db = t.index->lock();
  auto wrong = db->prepare("INSERT INTO registry_items_new (file_path, item_type) VALUES (?1, ?2)");
  auto r = bind_registry_item_row(*wrong, row);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Wrong number of parameters passed to query. Got 58, needed 2");
}

}  // namespace
}  // namespace qm::index
