#include "core-lib/services/registry_index/entities.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/testing/query_fixture.h"

namespace qm::index {
namespace {

using testing::QueryFixture;

class Entities : public QueryFixture {
 protected:
  std::filesystem::path note(std::string rel, std::string front_matter) {
    return dir.write("Registry/" + rel, "---\n" + front_matter + "---\n# body\n");
  }
  // One column of the row of `path`, "<null>" for NULL, "<no row>" without a row.
  std::string value(std::string_view column, const std::filesystem::path& path) {
    auto db = index->lock();
    auto stmt = db->prepare("SELECT " + std::string(column) + " FROM entities WHERE file_path = ?1");
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, path.string()));
    if (!stmt->step().value_or(false)) return "<no row>";
    if (stmt->column_type(0) == ColumnType::null) return "<null>";
    return std::string(stmt->raw_text(0));
  }
};

TEST(IdentityFromPath, FirstFolderBelowTheRoot) {
  EXPECT_EQ(identity_from_path("/v/Registry/alice/people/bo.md", "/v/Registry"), "alice");
  EXPECT_EQ(identity_from_path("/v/Registry/alice/people/bo.md", "/v/Registry/"), "alice");
  EXPECT_EQ(identity_from_path("/v/Registry/.trash/people/bo.md", "/v/Registry"), std::nullopt);
  EXPECT_EQ(identity_from_path("/v/Other/alice/bo.md", "/v/Registry"), std::nullopt);
  EXPECT_EQ(identity_from_path("/v/Registry2/alice/bo.md", "/v/Registry"), std::nullopt);
  EXPECT_EQ(identity_from_path("/v/Registry", "/v/Registry"), std::nullopt);
}

TEST_F(Entities, PlaceWithVisitCount) {
  auto path = note("alice/places/cafe-x.md",
                   "entity_type: place\nname: Cafe X\nslug: cafe-x\nfirst_visit: 2019-05-01\nvisit_count: 7\n"
                   "is_me: true\nconfidence: high\n");
  ASSERT_TRUE(upsert_entity(*index, path));
  EXPECT_EQ(value("date_start", path), "2019-05-01");
  EXPECT_EQ(value("date_end", path), "<null>");
  // A year written as a bare number is no text.
  auto numeric = note("alice/places/cafe-y.md", "entity_type: place\nslug: cafe-y\nfirst_visit: 2019\n");
  ASSERT_TRUE(upsert_entity(*index, numeric));
  EXPECT_EQ(value("date_start", numeric), "<null>");
  EXPECT_EQ(value("name", numeric), "");
  EXPECT_EQ(value("asset_count", path), "7");
  EXPECT_EQ(value("is_me", path), "0");
  EXPECT_EQ(value("identity_id", path), "alice");
  EXPECT_EQ(value("status", path), "<null>");
  EXPECT_EQ(value("confidence", path), "high");
  EXPECT_EQ(value("related_people", path), "<null>");
  EXPECT_NE(value("file_mtime", path), "<null>");
  EXPECT_NE(value("indexed_at", path), "<null>");
}

TEST_F(Entities, RowValuesByType) {
  struct Case {
    std::string rel, front_matter, column, expected;
  } cases[] = {
      {"a/people/p1.md", "entity_type: person\nslug: p1\nis_me: true\n", "is_me", "1"},
      {"a/people/p2.md", "entity_type: person\nslug: p2\nis_me: 'true'\n", "is_me", "0"},
      {"a/people/p3.md", "entity_type: person\nslug: p3\nphoto_count: -3\nasset_count: 12\n", "asset_count", "12"},
      {"a/people/p4.md", "entity_type: person\nslug: p4\nphoto_count: 2.5\n", "asset_count", "0"},
      {"a/people/p5.md", "entity_type: person\nslug: p5\nfirst_seen: '2001'\nlast_seen: '2002'\n", "date_end", "2002"},
      {"a/groups/g.md", "entity_type: group\nslug: g\nmembers: [rudi, 3, bo]\n", "related_people", "rudi,bo"},
      {"a/groups/g2.md", "entity_type: group\nslug: g2\nmembers: [3]\n", "related_people", ""},
      {"a/groups/g3.md", "entity_type: group\nslug: g3\nmembers: rudi\n", "related_people", "<null>"},
      {"a/questions/q1.md", "entity_type: question\nname: q-17\nslug: q1\nquestion: '  Where now?  '\n", "name",
       "Where now?"},
      {"a/questions/q2.md", "entity_type: question\nname: q-17\nslug: q2\nquestion: '   '\n", "name", "q-17"},
      // A card that states no status in text is open; an empty text is no
      // status; a text is read as the window reads it.
      {"a/questions/q3.md", "entity_type: question\nslug: q3\n", "status", "open"},
      {"a/questions/q7.md", "entity_type: question\nslug: q7\nstatus:\n", "status", "open"},
      {"a/questions/q8.md", "entity_type: question\nslug: q8\nstatus: ~\n", "status", "open"},
      {"a/questions/q9.md", "entity_type: question\nslug: q9\nstatus: 5\n", "status", "open"},
      {"a/questions/qa.md", "entity_type: question\nslug: qa\nstatus: \"\"\n", "status", ""},
      {"a/questions/qb.md", "entity_type: question\nslug: qb\nstatus: answered\n", "status", "answered"},
      {"a/questions/q5.md", "entity_type: question\nslug: q5\nstatus: 'open'\n", "status", "'open'"},
      {"a/questions/q6.md", "entity_type: question\nslug: q6\nstatus: \"open\"\n", "status", "open"},
      {"a/questions/q4.md", "entity_type: question\nslug: q4\nstatus: answered\nasked_at: '2024'\n", "date_start",
       "2024"},
      {"a/sources/s.md", "entity_type: source\nslug: s\ndate_range_start: '2020'\n", "date_start", "2020"},
      {"a/eras/e.md", "entity_type: era\nslug: e\ndate_start: '1999'\n", "date_start", "1999"},
      {"a/misc/x.md", "slug: x\ndate_start: '1999'\n", "entity_type", "unknown"},
      {"a/misc/y.md", "slug: y\ndate_start: '1999'\n", "date_start", "<null>"},
      {"a/misc/z.md", "entity_type: Place\nslug: z\nfirst_visit: '1999'\n", "date_start", "<null>"},
      {"a/misc/t.md", "entity_type: person\nslug: !tagged t\nbest_photo_uuid: U1\n", "best_photo_uuid", "U1"},
  };
  for (const auto& c : cases) {
    auto path = note(c.rel, c.front_matter);
    auto done = upsert_entity(*index, path);
    ASSERT_TRUE(done) << c.rel << ": " << done.error().display();
    EXPECT_EQ(value(c.column, path), c.expected) << c.rel;
  }
}

TEST_F(Entities, NotesWithoutSlugAreNotIndexed) {
  auto path = note("a/people/p.md", "entity_type: person\nslug: p\nname: First\n");
  ASSERT_TRUE(upsert_entity(*index, path));
  note("a/people/p.md", "entity_type: person\nslug: ''\nname: Second\n");
  ASSERT_TRUE(upsert_entity(*index, path));
  EXPECT_EQ(value("name", path), "First");
  auto none = note("a/people/none.md", "entity_type: person\nname: None\n");
  ASSERT_TRUE(upsert_entity(*index, none));
  EXPECT_EQ(value("name", none), "<no row>");
}

TEST_F(Entities, SameSlugOfOneIdentityKeepsTheLaterNote) {
  auto first = note("a/people/one.md", "entity_type: person\nslug: same\n");
  auto second = note("a/people/two.md", "entity_type: person\nslug: same\n");
  auto other = note("b/people/one.md", "entity_type: person\nslug: same\n");
  ASSERT_TRUE(upsert_entity(*index, first));
  ASSERT_TRUE(upsert_entity(*index, other));
  ASSERT_TRUE(upsert_entity(*index, second));
  EXPECT_EQ(value("slug", first), "<no row>");
  EXPECT_EQ(value("slug", second), "same");
  EXPECT_EQ(value("slug", other), "same");
}

TEST_F(Entities, FailuresCarryThePath) {
  auto missing = upsert_entity(*index, dir / "Registry/a/people/gone.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Failed to read entity file: " + (dir / "Registry/a/people/gone.md").string());
  auto bare = dir.write("Registry/a/people/bare.md", "just text\n");
  auto no_fm = upsert_entity(*index, bare);
  ASSERT_FALSE(no_fm);
  EXPECT_EQ(no_fm.error().display(), "No frontmatter found in markdown");
  auto broken = note("a/people/broken.md", "slug: [x\n");
  auto bad = upsert_entity(*index, broken);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to parse YAML frontmatter in " + broken.string());
}

TEST_F(Entities, DeleteAndPruneOrphanedQuestions) {
  auto kept = note("a/questions/kept.md", "entity_type: question\nslug: kept\n");
  auto gone = note("a/questions/gone.md", "entity_type: question\nslug: gone\n");
  auto person = note("a/people/p.md", "entity_type: person\nslug: p\n");
  auto vanished = note("b/questions/v.md", "entity_type: question\nslug: v\n");
  for (const auto& p : {kept, gone, person, vanished}) ASSERT_TRUE(upsert_entity(*index, p));
  std::filesystem::remove(gone);
  std::filesystem::remove(person);
  std::filesystem::remove_all(dir / "Registry/b/questions");

  auto pruned = prune_orphaned_question_entities(*index);
  ASSERT_TRUE(pruned) << pruned.error().display();
  EXPECT_EQ(*pruned, 1u);
  EXPECT_EQ(value("slug", gone), "<no row>");
  EXPECT_EQ(value("slug", kept), "kept");
  EXPECT_EQ(value("slug", person), "p");    // not a question
  EXPECT_EQ(value("slug", vanished), "v");  // its folder went as a whole

  ASSERT_TRUE(delete_entity_rows(*index, person));
  ASSERT_TRUE(delete_entity_rows(*index, person));
  EXPECT_EQ(value("slug", person), "<no row>");
}

TEST_F(Entities, PruneSkipsAnUnlistableRegistry) {
  auto q = note("a/questions/q.md", "entity_type: question\nslug: q\n");
  ASSERT_TRUE(upsert_entity(*index, q));
  std::filesystem::remove_all(dir / "Registry");
  testing::LogCapture log;
  auto pruned = prune_orphaned_question_entities(*index);
  auto warnings = log.at(log::Level::warn);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 0u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Skipping orphaned-question prune: registry not listable at " + (dir / "Registry").string());
  EXPECT_EQ(value("slug", q), "q");
}

}  // namespace
}  // namespace qm::index
