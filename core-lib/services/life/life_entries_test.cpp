#include "core-lib/services/life/life_entries.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <fstream>

#include "codec/codec.h"
#include "core-lib/services/life/life_view.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::write;

LifePeriod entries_period(std::string_view label) { return decisions::parse_life_period(label).value(); }

TEST(LifeEntries, EntryPaths) {
  const fs::path life = "/n/life";
  const std::pair<const char*, const char*> cases[] = {
      {"1990s", "decades/1990s.md"},
      {"2024", "years/2024.md"},
      {"2024-Q1", "periods/2024-Q1.md"},
      {"2024-05", "months/2024/05.md"},
      {"2020-W53", "weeks/2020/W53.md"},
      {"2024-01-01", "days/2024/01/01.md"},
      {"2024-05-01..2024-05-03", "events/2024/2024-05-01-2024-05-03.md"},
  };
  for (const auto& [label, rel] : cases) EXPECT_EQ(life_entry_path(life, entries_period(label)), life / rel) << label;
  EXPECT_FALSE(life_entry_path(life, entries_period("life")));
}

TEST(LifeEntries, ErasFromChapters) {
  qm::testing::TempDir dir;
  write(dir / "eras.md",
        "---\nx: 1\n---\n# Eras\r\n## School\r\n\r\n*1985 \u2013 1994*\r\nOne.\r\nTwo.\r\n"
        "## Lost\nabout 12345\ntext\n## Abroad\n_August 2019 to Present_\nFar.\n**2020 notes**\nnot in a chapter\n"
        "## Back\n1994 then 1985\n");
  auto eras = read_life_eras(dir.path(), {2026, 5, 1});
  ASSERT_EQ(eras.size(), 3u);
  EXPECT_EQ(eras[0].period.label, "era-3");
  EXPECT_EQ(eras[0].period.first, (CivilDate{1994, 1, 1}));
  EXPECT_EQ(eras[0].period.last, (CivilDate{1994, 12, 31}));
  EXPECT_EQ(eras[1].title, "Abroad");
  EXPECT_EQ(eras[1].period.last.year, 2026);
  EXPECT_EQ(eras[1].text, "Far.");
  EXPECT_EQ(eras[2].period.label, "era-1");
  EXPECT_EQ(eras[2].text, "One.\nTwo.");
  EXPECT_EQ(eras[2].period.first, (CivilDate{1985, 1, 1}));
  EXPECT_TRUE(read_life_eras(dir / "none", {2026, 1, 1}).empty());
}

TEST(LifeEntries, EventNotes) {
  qm::testing::TempDir dir;
  write(dir / "events/2024/a.md", "---\nstart: 2024-05-01\nend: ' '\ntitle: Fair\n---\nbody");
  write(dir / "events/2024/may/b.md", "---\nstart: 2024-06-01\nend: 2024-06-03\n---\n");
  write(dir / "events/2024/may/trip/c.md", "---\nstart: 2024-07-01\n---\n");
  write(dir / "events/2024/d.md", "---\nstart: 2024-05\n---\n");
  write(dir / "events/2024/e.md", "---\nstart: 2024-05-03\nend: 2024-05-01\n---\n");
  write(dir / "events/2024/f.MD", "---\nstart: 2024-08-01\n---\n");
  auto events = list_life_events(dir.path());
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].period.label, "2024-06-01..2024-06-03");
  EXPECT_EQ(events[1].period.label, "2024-05-01..2024-05-01");

  auto entry = load_life_entry(dir.path(), "2024-05-01..2024-05-01", events, {});
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->title, "Fair");
  EXPECT_EQ(entry->body, "body");
  auto other = load_life_entry(dir.path(), "2024-05-02..2024-05-02", events, {});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->path);
  EXPECT_FALSE(load_life_entry(dir.path(), "era", events, {}));
  EXPECT_FALSE(load_life_entry(dir.path(), "era-4", events, {}));

  // Events of a year come before its months, newest first.
  auto labels = child_period_labels(entries_period("2024"), {2024, 3, 10}, 2000, events, {});
  EXPECT_EQ(labels, (std::vector<std::string>{"2024-06-01..2024-06-03", "2024-05-01..2024-05-01", "2024-03", "2024-02",
                                              "2024-01"}));
}

TEST(LifeEntries, BodySections) {
  auto b = split_entry_sections("# Title\n\nText\n# kept\n## Notes\nn1\nn2\n## Day by day\n\n\n## Outline\no\n");
  EXPECT_EQ(b.draft, "Text\n# kept\n## Notes\nn1\nn2");
  ASSERT_EQ(b.sections.size(), 1u);
  EXPECT_EQ(b.sections[0], (std::pair<std::string, std::string>{"Outline", "o"}));
  auto d = split_entry_sections("outside\n## Draft\nfirst\n## Draft\nsecond\n##Draft\n### x\n");
  EXPECT_EQ(d.draft, "second\n##Draft\n### x");
}

TEST(LifeEntries, SummaryOfEntries) {
  LifeEntry era{decisions::era_period(2, {2001, 1, 1}, {2003, 12, 31}), {}, "text", std::nullopt, std::nullopt};
  era.frontmatter.kind = codec::yaml::Value::Kind::Mapping;
  auto s = life_entry_summary(era, {});
  EXPECT_EQ(s.label, "");
  EXPECT_EQ(s.status, "drafted");

  LifeEntry month{
      entries_period("2024-03"),
      frontmatter_or_empty("---\nentry_written_at: ' 2024-04-01 '\nwritten_at: x\nphotos: [p1]\n---\n").frontmatter,
      "The story.", std::nullopt, fs::path("/v/Notes/life/months/2024/03.md")};
  s = life_entry_summary(month, {3, 1});
  EXPECT_EQ(s.status, "archive");
  EXPECT_EQ(codec::to_json_text(s),
            R"({"slug":"2024-03","kind":"month","label":"March 2024","title":null,"start":"2024-03-01",)"
            R"("end":"2024-03-31","status":"archive","written_at":"2024-04-01","photos":["p1"],"people":[],)"
            R"("excerpt":null,"counts":{"photos":3,"memos":1},"path":"/v/Notes/life/months/2024/03.md",)"
            R"("rel":"Notes/life/months/2024/03.md"})");
  month.path = "/v/elsewhere/03.md";
  EXPECT_EQ(life_entry_summary(month, {}).rel, std::nullopt);
}

class LifeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("TZ", "UTC");
    tzset();
  }
  void TearDown() override { tzset(); }
  qm::testing::ScopedEnv env_;
  index::testing::TempIndex idx_;
  qm::testing::TempDir notes_;
};

TEST_F(LifeViewTest, DayViewWithTrailChildrenAndPhotos) {
  const fs::path life = notes_ / "life";
  write(life / "days/2024/03/05.md",
        "---\nentry: drafted\n---\n## Draft\nWe walked.\n![a](photo:U1)\n![b](photo:U2) after\n## Outline\n- walk\n");
  write(life / "months/2024/03.md", "---\nentry: drafted\nentry_title: Spring\n---\n");
  write(notes_ / "asset.md", "---\noriginal_filename: \"IMG_1.JPG\"\n---\n");
  idx_.exec(fmt::format(
      "INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid, cloud_identifier) VALUES "
      "('{}', 'photo', 1709632800, 'U1', 'LIBA:x:ASSET-0001'), ('o', 'photo', 1709632801, 'O', 'LIBB:y:ASSET-0001')",
      (notes_ / "asset.md").string()));
  auto db = open_life_registry_index_at(idx_.db_path);
  ASSERT_TRUE(db);
  auto view = build_life_pieces_view(life, &*db, "2024-03-05", {2024, 6, 1});
  ASSERT_TRUE(view);
  EXPECT_EQ(view->story, "We walked.\n![a](photo:U1)\n![b](photo:U2) after");
  ASSERT_EQ(view->working.size(), 1u);
  EXPECT_EQ(view->parent, "2024-03");
  std::vector<std::string> trail;
  for (const auto& t : view->trail) trail.push_back(t.slug + "=" + t.label);
  EXPECT_EQ(trail, (std::vector<std::string>{"life=Your life", "2020s=The 2020s", "2024=2024", "2024-03=March 2024"}));
  EXPECT_TRUE(view->children.empty());
  EXPECT_EQ(view->piece.counts, (models::PieceCounts{2, 0}));
  EXPECT_EQ(view->clouds, (std::map<std::string, std::string>{{"U1", "LIBA:x:ASSET-0001"}}));
  EXPECT_EQ(view->copies, (std::map<std::string, std::vector<std::string>>{{"U1", {"LIBB:y:ASSET-0001"}}}));
  ASSERT_TRUE(view->taken.contains("U1"));
  EXPECT_EQ(view->taken["U1"].name, "IMG_1.JPG");

  auto month = build_life_pieces_view(life, &*db, "2024-03", {2024, 6, 1});
  ASSERT_TRUE(month);
  // Weeks without an entry are archive and dropped; the day note is not a child of a month.
  EXPECT_TRUE(month->children.empty());
  EXPECT_FALSE(build_life_pieces_view(life, nullptr, "nonsense", {2024, 6, 1}));
  auto bare = build_life_pieces_view(life, nullptr, "2024-03-05", {2024, 6, 1});
  ASSERT_TRUE(bare);
  const std::string json = codec::to_json_text(*bare);
  EXPECT_TRUE(json.ends_with(R"("clouds":{}})")) << json;
}

TEST_F(LifeViewTest, YearChildrenGetCoversAndEmptyArchivedMonthsAreDropped) {
  const fs::path life = notes_ / "life";
  idx_.exec(
      "INSERT INTO registry_items (file_path, item_type, captured_at, photo_uuid) VALUES "
      "('a', 'photo', 1709632800, 'COVER'), ('b', 'voice_memo', 1706745600, NULL)");
  auto db = open_life_registry_index_at(idx_.db_path);
  ASSERT_TRUE(db);
  auto view = build_life_pieces_view(life, &*db, "2024", {2024, 4, 15});
  ASSERT_TRUE(view);
  std::vector<std::string> slugs;
  for (const auto& c : view->children) slugs.push_back(c.slug);
  EXPECT_EQ(slugs, (std::vector<std::string>{"2024-03", "2024-02"}));
  EXPECT_EQ(view->children[0].photos, (std::vector<std::string>{"COVER"}));
  EXPECT_EQ(view->parent, "2020s");
}

}  // namespace
}  // namespace qm::life
