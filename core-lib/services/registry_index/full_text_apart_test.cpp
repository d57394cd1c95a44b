#include "core-lib/services/registry_index/full_text_apart.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <random>
#include <string>
#include <vector>

#include "core-lib/services/registry_index/schema.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::index {
namespace {

using testing::TempIndex;

constexpr const char* kWords[] = {"beach", "dog", "café", "naïve", "garden", "train", "über", "rain", "bread", "日本"};

// Items with captions, transcriptions and recognised text in every mix (and
// some with none), about 3 MB of text: enough for the full-text table to
// flush and merge its pending rows several times on the way.
void fill_items(TempIndex& t) {
  std::mt19937 rng(7);
  auto words = [&](int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += fmt::format("{}{}{}", i ? " " : "", kWords[rng() % std::size(kWords)], rng() % 5000);
    return out;
  };
  auto db = t.index->lock();
  ASSERT_TRUE(db->execute("BEGIN"));
  auto insert = db->prepare(
      "INSERT INTO registry_items (file_path, item_type, caption, transcription, ocr_text) VALUES (?1, 'photo', ?2, "
      "?3, "
      "?4)");
  ASSERT_TRUE(insert);
  for (int i = 0; i < 4000; ++i) {
    ASSERT_TRUE(insert->bind(1, fmt::format("/v/Registry/alice/photos/{:05}.md", i)));
    for (int column = 2; column <= 4; ++column) {
      if ((i >> (column - 2)) % 2 == 0)
        ASSERT_TRUE(insert->bind_null(column));
      else
        ASSERT_TRUE(insert->bind(column, words(column == 3 ? 60 : 20)));
    }
    ASSERT_TRUE(insert->run());
  }
  ASSERT_TRUE(db->execute("COMMIT"));
}

// Every stored table of the full-text table, row by row.
std::vector<std::string> stored(TempIndex& t) {
  std::vector<std::string> rows;
  auto db = t.index->lock();
  for (std::string_view sql :
       {"SELECT 'data', id, hex(block) FROM registry_fts_data ORDER BY id",
        "SELECT 'idx', segid, hex(term), pgno FROM registry_fts_idx ORDER BY segid, term",
        "SELECT 'content', id, quote(c0), quote(c1), quote(c2), quote(c3) FROM registry_fts_content ORDER BY id",
        "SELECT 'docsize', id, hex(sz) FROM registry_fts_docsize ORDER BY id",
        "SELECT 'config', k, quote(v) FROM registry_fts_config ORDER BY k"}) {
    auto stmt = db->prepare(sql);
    if (!stmt) {
      ADD_FAILURE() << stmt.error().display();
      continue;
    }
    while (stmt->step().value_or(false)) {
      std::string row;
      for (int c = 0; c < stmt->column_count(); ++c) row += std::string(stmt->raw_text(c)) + "|";
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::int64_t matches(TempIndex& t, std::string_view query) {
  return t.query_int(fmt::format("SELECT count(*) FROM registry_fts WHERE registry_fts MATCH '{}'", query));
}

// Built apart or refilled in place when the budget is too small for the
// rows or for the table, the stored tables are those of a refill in place,
// byte for byte; and the rebuild's connection goes on writing to the table
// afterwards without losing what it copied in.
TEST(FullTextApart, StoresWhatARefillInPlaceStores) {
  TempIndex expected;
  fill_items(expected);
  expected.exec("BEGIN; DROP TABLE registry_fts;");
  expected.exec(kCreateFtsSql);
  expected.exec(kRefillFtsSql);
  expected.exec("COMMIT");
  const std::vector<std::string> want = stored(expected);
  ASSERT_GT(want.size(), 3000u);
  ASSERT_GT(expected.query_int("SELECT count(*) FROM registry_fts_data"), 20);
  const auto text_bytes = static_cast<std::size_t>(
      expected.query_int("SELECT sum(length(c0) + length(c1) + length(c2) + length(c3)) FROM registry_fts_content"));

  struct Case {
    const char* what;
    std::size_t budget;
    bool apart;
  };
  const Case cases[] = {
      {"within the budget", FullTextApart::kDefaultBudget, true},
      {"rows over the budget", 64 << 10, false},
      {"table over the budget", text_bytes + text_bytes / 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempIndex t;
    fill_items(t);
    {
      auto db = t.index->lock();
      FullTextApart full_text(*db, c.budget);
      ASSERT_TRUE(db->execute("BEGIN; DROP TABLE registry_fts;"));
      ASSERT_TRUE(full_text.start());
      ASSERT_TRUE(full_text.finish());
      EXPECT_EQ(full_text.built_apart(), c.apart);
      ASSERT_TRUE(db->execute("COMMIT"));
      full_text.release();
      EXPECT_EQ(db->query_int("SELECT count(*) FROM pragma_database_list WHERE name = 'full_text_apart'").value_or(-1),
                0);
    }
    EXPECT_EQ(stored(t), want);

    const std::int64_t dogs = matches(t, "dog*");
    ASSERT_GT(dogs, 0);
    const std::int64_t dogs_gone = t.query_int(
        "SELECT count(*) FROM registry_fts WHERE registry_fts MATCH 'dog*' AND file_path = "
        "'/v/Registry/alice/photos/00001.md'");
    t.exec("BEGIN");
    {
      auto db = t.index->lock();
      auto gone = db->prepare(kDeleteFtsRowsSql);
      ASSERT_TRUE(gone && gone->bind(1, "/v/Registry/alice/photos/00001.md") && gone->run());
      auto added = db->prepare(kInsertFtsRowSql);
      ASSERT_TRUE(added && added->bind(1, "/v/new.md") && added->bind(2, "zebra crossing") && added->bind(3, "") &&
                  added->bind(4, "") && added->run());
    }
    t.exec("COMMIT");
    t.exec("INSERT INTO registry_fts(registry_fts) VALUES('integrity-check')");
    EXPECT_EQ(matches(t, "zebra"), 1);
    EXPECT_EQ(matches(t, "dog*"), dogs - dogs_gone);
  }
}

// A build left before finish() (the rebuild failed on the way) ends its
// helper and leaves the connection as it was.
TEST(FullTextApart, ABuildLeftHalfWayEndsCleanly) {
  TempIndex t;
  fill_items(t);
  {
    auto db = t.index->lock();
    FullTextApart full_text(*db, FullTextApart::kDefaultBudget);
    ASSERT_TRUE(db->execute("BEGIN; DROP TABLE registry_fts;"));
    ASSERT_TRUE(full_text.start());
    ASSERT_TRUE(db->execute("ROLLBACK"));
  }
  EXPECT_EQ(t.query_int("SELECT count(*) FROM pragma_database_list WHERE name = 'full_text_apart'"), 0);
  EXPECT_EQ(matches(t, "dog*"), 0);  // the table of before, empty, is whole
}

}  // namespace
}  // namespace qm::index
