#include "core-lib/services/registry_index/writers.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempIndex;

// A photo note of the fixture vault; `extra` holds further front-matter lines.
fs::path photo_note(TempIndex& t, std::string_view name, std::string_view extra = "") {
  return t.dir.write(std::string("Registry/alice/photos/") + std::string(name),
                     std::string("---\nstatus: done\nphoto_uuid: U-") + std::string(name) + "\n" + std::string(extra) +
                         "---\n\nbody\n");
}

TEST(UpsertRegistryItem, WritesOneRowAndOneFullTextRow) {
  TempIndex t;
  const fs::path note = photo_note(t, "a.md", "caption: a dog on a beach\ntranscript_only: true\n");
  ASSERT_TRUE(upsert_registry_item(*t.index, note));
  t.exec("UPDATE registry_items SET indexed_at = '2000-01-01 00:00:00', time_zone = 'Europe/Paris'");
  ASSERT_TRUE(upsert_registry_item(*t.index, note));

  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 1);
  EXPECT_NE(t.query_text("SELECT indexed_at FROM registry_items"), "2000-01-01 00:00:00");
  EXPECT_EQ(t.query_text("SELECT quote(time_zone) FROM registry_items"), "NULL");  // no photo facts supply it
  EXPECT_EQ(t.query_int("SELECT transcript_only FROM registry_items"), 1);
  EXPECT_EQ(t.query_text("SELECT file_path FROM registry_fts WHERE registry_fts MATCH 'beach'"), note.string());
}

TEST(UpsertRegistryItem, FullTextRowFollowsTheTexts) {
  TempIndex t;
  fs::path note = photo_note(t, "a.md");
  ASSERT_TRUE(upsert_registry_item(*t.index, note));
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 0);

  note = photo_note(t, "a.md", "ocr_text: OPEN 9-5\n");
  ASSERT_TRUE(upsert_registry_item(*t.index, note));
  EXPECT_EQ(t.query_text("SELECT quote(caption) || quote(ocr_text) FROM registry_fts"), "'''OPEN 9-5'");

  note = photo_note(t, "a.md", "ocr_text: ''\ncaption: ''\n");
  ASSERT_TRUE(upsert_registry_item(*t.index, note));
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 0);
}

TEST(UpsertRegistryItem, WritesTheShadowTableTooWhileARebuildRuns) {
  TempIndex t;
  t.exec(create_item_table_sql(ItemTable::shadow));
  const fs::path note = photo_note(t, "a.md", "caption: hello\n");
  LogCapture log;
  ASSERT_TRUE(upsert_registry_item(*t.index, note));
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items_new"), 1);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 1);
  EXPECT_EQ(log.count("Rebuild in progress, also inserting into registry_items_new: " + note.string()), 1);

  ASSERT_TRUE(delete_registry_item(*t.index, note));
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_items_new"), 0);
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 0);
}

TEST(UpsertRegistryItem, ANoteThatDoesNotParseChangesNothing) {
  TempIndex t;
  const fs::path note = photo_note(t, "a.md");
  ASSERT_TRUE(upsert_registry_item(*t.index, note));
  t.dir.write("Registry/alice/photos/a.md", "no front matter here\n");
  auto r = upsert_registry_item(*t.index, note);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "No frontmatter found in markdown");
  EXPECT_EQ(t.query_text("SELECT photo_uuid FROM registry_items"), "U-a.md");

  EXPECT_FALSE(upsert_registry_item(*t.index, t.dir / "Registry/alice/photos/missing.md"));
}

TEST(UpsertRegistryItem, PhotoFactsOverrideTheNote) {
  TempIndex t;
  t.exec(R"sql(
    INSERT INTO photo_facts (photo_uuid, utc_offset, time_zone, live_photo, origin, origin_app, received,
                             location_name, no_location)
    VALUES ('U-a.md', 7200, 'Europe/Amsterdam', NULL, 'whatsapp', 'WhatsApp', 1, 'Station', 1),
           ('U-b.md', NULL, NULL, 1, NULL, NULL, NULL, 'Station', 0);
  )sql");
  ASSERT_TRUE(upsert_registry_item(*t.index, photo_note(t, "a.md",
                                                        "latitude: 52.1\nlongitude: 4.3\nutc_offset: 3600\n"
                                                        "live_video: a.mov\n")));
  ASSERT_TRUE(upsert_registry_item(*t.index, photo_note(t, "b.md",
                                                        "latitude: 52.1\nlongitude: 4.3\n"
                                                        "location_name: Home\n")));
  EXPECT_EQ(t.query_text("SELECT quote(latitude) || quote(longitude) || no_location || '|' || utc_offset || '|' || "
                         "time_zone || '|' || quote(live_photo) || '|' || origin_app || received || '|' || "
                         "location_name FROM registry_items WHERE photo_uuid = 'U-a.md'"),
            "NULLNULL1|7200|Europe/Amsterdam|NULL|WhatsApp1|Station");
  EXPECT_EQ(t.query_text("SELECT quote(latitude) || '|' || quote(no_location) || '|' || live_photo || '|' || "
                         "location_name FROM registry_items WHERE photo_uuid = 'U-b.md'"),
            "52.1|NULL|1|Home");
}

TEST(OwedRegistryItems, NotesWrittenBeforeTheIndexOpenedGetTheirRowsOnce) {
  TempIndex t;
  (void)settle_owed_registry_items(*t.index);  // what earlier tests of this process left
  const fs::path kept = photo_note(t, "kept.md");
  const fs::path gone = photo_note(t, "gone.md");
  owe_registry_item(kept);
  owe_registry_item(gone);
  fs::remove(gone);
  EXPECT_EQ(settle_owed_registry_items(*t.index), 1u);
  EXPECT_EQ(t.query_text("SELECT file_path FROM registry_items"), kept.string());
  EXPECT_EQ(settle_owed_registry_items(*t.index), 0u);
}

TEST(DeleteRegistryItem, SucceedsWithoutARowAndClearsAStrayFullTextRow) {
  TempIndex t;
  t.exec("INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) VALUES ('/r/x.md', 'c', '', '')");
  ASSERT_TRUE(delete_registry_item(*t.index, "/r/x.md"));
  EXPECT_EQ(t.query_int("SELECT COUNT(*) FROM registry_fts"), 0);
}

}  // namespace
}  // namespace qm::index
