// The index tools against a real index file: bounded read-only access,
// query_assets, the searches and the statistics.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "core-lib/mcp/handlers/index_queries.h"
#include "core-lib/mcp/handlers/item_counts.h"
#include "core-lib/mcp/handlers/searches.h"
#include "core-lib/mcp/handlers/statistics.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/services/registry_index/testing/query_fixture.h"
#include "core-lib/services/vault/vault_paths.h"
#include "platform/child_process.h"

namespace qm::mcp::handlers {
namespace {

using index::testing::QueryFixture;

using testing::is_error;
using testing::texts;

std::string compact(std::string_view pretty) { return json::to_text(json::parse(pretty).value()); }

class IndexTools : public QueryFixture {
 protected:
  IndexTools() {
    server.index_path = db_path;
    server.registry_dir = registry;
    server.config_path = dir / "config.json";
  }
  void add_photo(std::string path, std::int64_t at, index::testing::Row more = {}) {
    index::testing::Row row = {{"file_path", path}, {"item_type", std::string("photo")}, {"captured_at", at}};
    row.insert(row.end(), more.begin(), more.end());
    add_item(row);
  }
  ToolAnswer query(models::QueryAssetsParams p) { return query_assets(server, p); }
  ToolAnswer sql(std::string text, std::optional<std::uint32_t> limit = std::nullopt) {
    models::QueryAssetsParams p;
    p.query = std::move(text);
    p.limit = limit;
    return query_assets(server, p);
  }
  ToolServer server;
};

TEST_F(IndexTools, RowsBecomeSortedObjectsWithOnlyFiniteNumbersAndValidText) {
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db) << db.error().message();
  auto rows = query_registry_items(
      *db,
      "SELECT 2 AS b, 1.5 AS a, NULL AS n, x'00ff' AS blob, CAST(x'ff41' AS TEXT) AS bad, 9e999 AS inf, "
      "'t\u00e9' AS t, 1 AS x, 2 AS x",
      5);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(compact(rows->rows_text),
            "[{\"a\":1.5,\"b\":2,\"bad\":null,\"blob\":null,\"inf\":null,\"n\":null,\"t\":\"t\u00e9\",\"x\":2}]");
  EXPECT_FALSE(rows->truncated);
}

// The rows text is written as the rows are read: byte for byte the pretty
// text of the row objects, whatever the values and names.
TEST_F(IndexTools, RowsTextIsThePrettyTextOfTheRowObjects) {
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db) << db.error().message();
  for (const std::string sql : {
           "SELECT 1 WHERE 0",
           "SELECT -5 AS n, 0 AS z, 9223372036854775807 AS big, -9223372036854775808 AS least",
           "SELECT 3.0 AS whole, -0.0 AS minus_zero, 1e300 AS huge, 1.5e-7 AS tiny, 9e999 AS inf",
           "SELECT 'a\"b\\c' || char(10, 9, 1, 127) AS \"k\"\"ey\", 'é😀' AS t, '' AS e",
           "SELECT 1 AS x, 2 AS x, 3 AS a, NULL AS n, x'00' AS blob, CAST(x'ff' AS TEXT) AS bad",
           "SELECT value AS v, value * 2 AS w FROM json_each('[1, 2, 3]')",
       }) {
    auto statement = (*db)->prepare(sql);
    ASSERT_TRUE(statement) << sql << ": " << statement.error().message();
    json::Value objects = json::Value::array();
    while (statement->step().value_or(false)) objects.push_back(row_object(*statement));
    auto rows = query_registry_items(*db, sql, 10);
    ASSERT_TRUE(rows) << sql << ": " << rows.error().message();
    EXPECT_EQ(rows->rows_text, json::to_text(objects, json::Layout::pretty)) << sql;
  }
}

TEST_F(IndexTools, TheLimitCutsEveryStatementAtOneRowPastIt) {
  for (int i = 0; i < 4; ++i) add_photo("p" + std::to_string(i), i);
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db);
  struct Case {
    std::string sql;
    std::uint32_t limit;
    std::size_t rows;
    bool truncated;
  };
  for (const Case& c : std::vector<Case>{
           {"SELECT 1;  ", 5, 1, false},
           {"SELECT file_path FROM registry_items;;", 4, 4, false},
           {"SELECT file_path FROM registry_items", 3, 3, true},
           {"SELECT file_path FROM registry_items", 0, 0, true},
           {"SELECT 1 WHERE 0", 0, 0, false},
           // A statement that says LIMIT runs as written, yet is read no further.
           {"SELECT file_path AS time_limit FROM registry_items", 2, 2, true},
           {"SELECT file_path FROM registry_items LIMIT 100", 1, 1, true},
       }) {
    auto rows = query_registry_items(*db, c.sql, c.limit);
    ASSERT_TRUE(rows) << c.sql << ": " << rows.error().message();
    EXPECT_EQ(json::parse(rows->rows_text)->as_array().size(), c.rows) << c.sql;
    EXPECT_EQ(rows->truncated, c.truncated) << c.sql;
  }
  auto placeholder = query_registry_items(*db, "SELECT ?", 1);
  EXPECT_EQ(placeholder.error().message(),
            "Query execution error: Wrong number of parameters passed to query. Got 0, needed 1");
  EXPECT_TRUE(query_registry_items(*db, "SELECT nope FROM registry_items", 1)
                  .error()
                  .message()
                  .starts_with("SQL error: no such column"));
}

TEST_F(IndexTools, TheConnectionRefusesEverythingButReading) {
  add_photo("keep.jpg", 1);
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db);
  for (std::string_view sql :
       {"DELETE FROM registry_items", "UPDATE registry_items SET status = 'x'", "ATTACH DATABASE ':memory:' AS other",
        "PRAGMA writable_schema = 1", "PRAGMA query_only = 0", "CREATE TABLE t (x)", "BEGIN IMMEDIATE",
        "WITH x AS (SELECT 1) DELETE\tFROM registry_items"}) {
    auto outcome = query_registry_items(*db, sql, 10);
    ASSERT_FALSE(outcome) << sql;
    EXPECT_TRUE(outcome.error().message().starts_with("SQL error: ")) << sql << ": " << outcome.error().message();
  }
  // Through the tool too, where the text check lets it pass.
  EXPECT_TRUE(is_error(sql("WITH x AS (SELECT 1) DELETE\tFROM registry_items")));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM registry_items"), 1);
}

TEST_F(IndexTools, ARecursiveQueryWithoutLimitEndsAtTheLimitAndAQueryPastItsDeadlineIsStopped) {
  const auto start = std::chrono::steady_clock::now();
  ToolAnswer endless = sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c", 3);
  auto t = texts(endless);
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(compact(t[0]), R"([{"x":1},{"x":2},{"x":3}])");
  EXPECT_TRUE(t[1].starts_with("More rows match: only the first 3 are shown."));
  // The word LIMIT inside a text does not lift the bound.
  t = texts(sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, 'LIMIT' FROM c", 2));
  ASSERT_EQ(t.size(), 2U);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

  auto db = open_registry_sqlite(db_path, std::chrono::milliseconds(300));
  ASSERT_TRUE(db);
  const auto began = std::chrono::steady_clock::now();
  auto slow = query_registry_items(
      *db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c", 1);
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().message().starts_with("Row read error: interrupted")) << slow.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
}

TEST_F(IndexTools, AnAnswerIsBoundedInValueSizeRowsBytesAndTime) {
  // A value past the value limit is refused before it is made.
  const auto began = std::chrono::steady_clock::now();
  ToolAnswer huge = sql("SELECT hex(randomblob(400000000))");
  ASSERT_TRUE(is_error(huge));
  EXPECT_EQ(texts(huge), std::vector<std::string>{"Row read error: string or blob too big (one value may hold at "
                                                  "most 16 MiB)"});
  // Rows that pass the answer's bytes together: each is small, all are not.
  ToolAnswer wide =
      sql("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
          "SELECT hex(randomblob(3000000)) AS h FROM c");
  ASSERT_TRUE(is_error(wide));
  EXPECT_EQ(texts(wide), std::vector<std::string>{answer_bytes_refusal(kAnswerMostBytes)});
  EXPECT_TRUE(texts(wide)[0].starts_with("The answer is too large: its rows pass 8 MiB of JSON")) << texts(wide)[0];
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));

  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db);
  const std::string ten =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 10) SELECT x FROM c";
  auto rows = query_registry_items(*db, ten, 20, {.most_rows = 4});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().message(),
            "The answer is too large: it holds more than 4 rows, the most one call returns. Pass a smaller `limit`, "
            "or page with ORDER BY \u2026 LIMIT n OFFSET m in `query`.");
  EXPECT_TRUE(query_registry_items(*db, ten, 4, {.most_rows = 4})) << "the limit's own cut is no refusal";
  auto bytes = query_registry_items(*db, ten, 20, {.most_bytes = 100});
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message(),
            "The answer is too large: its rows pass 100 bytes of JSON, the most one call returns. Select fewer or "
            "shorter columns (substr() cuts long texts), pass a smaller `limit`, or page with ORDER BY \u2026 LIMIT "
            "n OFFSET m in `query`.");
  ASSERT_TRUE(query_registry_items(*db, ten, 20, {.most_bytes = 4096}));

  // The deadline holds between the statement's steps, not only inside them.
  auto late = open_registry_sqlite(db_path, std::chrono::milliseconds(0));
  ASSERT_TRUE(late);
  auto stopped = query_registry_items(*late, "SELECT 1", 1);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(),
            "Row read error: interrupted (the query ran past its time limit and was stopped)");
}

TEST_F(IndexTools, AMissingIndexFailsTheCallAsAnInternalError) {
  server.index_path = dir / "absent.sqlite";
  EXPECT_EQ(texts(sql("SELECT 1"))[0], "error -32603: SQLite index not found at " + (dir / "absent.sqlite").string() +
                                           ". Run the app first to build the index.");
  EXPECT_TRUE(texts(get_stats(server))[0].starts_with("error -32603: SQLite index not found at /"));
}

TEST_F(IndexTools, ADamagedIndexIsToldInTheIndexsWordsNotSQLites) {
  for (int i = 0; i < 50; ++i) add_photo("p" + std::to_string(i), i);
  index::testing::damage_index_pages(db_path);
  const std::string said = texts(sql("SELECT file_path FROM registry_items"))[0];
  // No daemon runs here: none is promised to rebuild it.
  EXPECT_NE(said.find(kDamagedIndexNoDaemonText), std::string::npos) << said;
  EXPECT_EQ(said.find("malformed"), std::string::npos) << said;
}

TEST_F(IndexTools, TheQueryTextCheckNamesTheFirstWritingKeyword) {
  struct Case {
    std::string query;
    std::optional<std::string> refusal;
  };
  for (const Case& c : std::vector<Case>{
           {"delete from registry_items", "Only SELECT queries are allowed. Found: DELETE"},
           {"SELECT ' drop ' FROM registry_items", "Only SELECT queries are allowed. Found: DROP"},
           {"SELECT 1\nINSERT INTO x", "Only SELECT queries are allowed. Found: INSERT"},
           {"SELECT replace(file_path, 'a', 'b') FROM registry_items", std::nullopt},
           {"select 1", std::nullopt},
           {" \n WITH a AS (SELECT 1) SELECT * FROM a", std::nullopt},
           {"", "Query must start with SELECT or WITH"},
           {"PRAGMA writable_schema", "Query must start with SELECT or WITH"},
           {"VALUES (1)", "Query must start with SELECT or WITH"},
       }) {
    EXPECT_EQ(refuse_agent_query(c.query), c.refusal) << c.query;
    if (c.refusal) {
      ToolAnswer answer = sql(c.query);
      EXPECT_TRUE(is_error(answer));
      EXPECT_EQ(texts(answer)[0], *c.refusal);
    }
  }
}

TEST_F(IndexTools, FiltersBuildOneQueryAndAQueryIgnoresThem) {
  add_photo("a.jpg", 1714521600,
            {{"caption", std::string("the dog's bowl")},
             {"people", std::string("Ann, O'Brien")},
             {"latitude", 60.0},
             {"longitude", 24.0}});                                     // 2024-05-01 00:00
  add_photo("b.jpg", 1714521601, {{"caption", std::string("a cat")}});  // a second later
  auto paths = [&](const models::QueryAssetsParams& p) {
    std::vector<std::string> out;
    auto t = texts(query(p));
    if (t.size() != 1 || !t[0].starts_with("[")) return t;
    const json::Value rows = json::parse(t[0]).value();
    for (const json::Value& row : rows.as_array()) out.push_back(row.find("file_path")->as_string());
    return out;
  };
  models::QueryAssetsParams p;
  p.caption_contains = "DOG'S";
  EXPECT_EQ(paths(p), std::vector<std::string>{"a.jpg"});
  p = {};
  p.person = "o'brien";
  EXPECT_EQ(paths(p), std::vector<std::string>{"a.jpg"});
  p = {};
  p.has_location = false;
  EXPECT_EQ(paths(p), std::vector<std::string>{"b.jpg"});
  p = {};
  p.date_to = "2024-05-01";
  EXPECT_EQ(paths(p), std::vector<std::string>{"a.jpg"});
  p.date_to = "not a date";
  EXPECT_EQ(paths(p), std::vector<std::string>{});
  p = {};
  p.item_type = "photo";
  p.query = "SELECT file_path FROM registry_items WHERE file_path = 'b.jpg'";
  EXPECT_EQ(paths(p), std::vector<std::string>{"b.jpg"});
  p = {};
  p.latitude = 60.0;
  p.longitude = 24.0;
  EXPECT_TRUE(texts(query(p))[0].starts_with("query_assets called with no `query` and no structured filters."));
  p = {};
  p.item_type = "photo";
  auto t = texts(query(p));
  ASSERT_EQ(t.size(), 1U);
  std::vector<std::string> keys;
  const json::Value rows = json::parse(t[0]).value();
  for (const auto& [key, value] : rows.as_array()[0].as_object()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"caption", "captured_date", "device_make", "device_model", "file_path",
                                            "identity_id", "item_type", "latitude", "locality", "location_name",
                                            "longitude", "people", "status"}));
}

TEST_F(IndexTools, ARadiusSearchKeepsTheNearestWithinTheRadius) {
  add_photo("here.jpg", 1, {{"latitude", 60.0}, {"longitude", 24.0}});
  add_photo("near.jpg", 2, {{"latitude", 60.001}, {"longitude", 24.0}});  // about 111 m north
  add_photo("far.jpg", 3, {{"latitude", 61.0}, {"longitude", 24.0}});
  add_photo("nowhere.jpg", 4);
  models::QueryAssetsParams p;
  p.item_type = "photo";
  p.latitude = 60.0;
  p.longitude = 24.0;
  auto t = texts(query(p));
  ASSERT_EQ(t.size(), 1U) << t[0];
  auto rows = json::parse(t[0])->as_array();
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0].find("file_path")->as_string(), "here.jpg");
  EXPECT_EQ(rows[0].find("distance_m")->to_f64(), 0.0);
  EXPECT_EQ(rows[1].find("file_path")->as_string(), "near.jpg");
  EXPECT_NEAR(rows[1].find("distance_m")->to_f64(), 111.2, 0.1);

  // An agent's query is wrapped: its own clauses and a trailing comment stay its own.
  p = {};
  p.query = "SELECT file_path, latitude, longitude FROM registry_items ORDER BY captured_at DESC -- newest";
  p.latitude = 60.0;
  p.longitude = 24.0;
  p.radius_meters = 200000;
  t = texts(query(p));
  ASSERT_EQ(t.size(), 1U) << t[0];
  EXPECT_EQ(json::parse(t[0])->as_array().size(), 3U);
  p.query = "SELECT file_path, latitude AS LATITUDE, longitude AS LONGITUDE FROM registry_items";
  EXPECT_EQ(texts(query(p))[0], "[]");
  p.query = "SELECT file_path FROM registry_items";
  EXPECT_TRUE(texts(query(p))[0].starts_with("SQL error: ")) << texts(query(p))[0];
  // Limit 0 reads nothing and says more may match.
  p.query = "SELECT * FROM registry_items";
  p.limit = 0;
  t = texts(query(p));
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t[0], "[]");
}

// The substring searches take the agent's text as it is: LIKE's wildcards
// and its escape character stand for themselves, and a NUL is refused.
TEST_F(IndexTools, TheSubstringSearchesMatchTheTextItself) {
  add_photo("a.jpg", 3, {{"people", std::string("Mary")}, {"locality", std::string("Mary")}});
  add_photo("100%_done\\.jpg", 2,
            {{"people", std::string("50% off_me\\x")}, {"locality", std::string("50% off_me\\x")}});
  auto paths = [](const ToolAnswer& answer) {
    std::vector<std::string> out;
    const json::Value rows = json::parse(texts(answer)[0]).value();
    for (const json::Value& row : rows.as_array()) out.push_back(row.find("file_path")->as_string());
    return out;
  };
  const std::vector<std::string> none;
  const std::vector<std::string> odd{"100%_done\\.jpg"};
  struct Case {
    std::string text;
    std::vector<std::string> asset, person;
  };
  for (const Case& c : std::vector<Case>{{"%", odd, odd},
                                         {"_", odd, odd},
                                         {"\\", odd, odd},
                                         {"M_ry", none, none},
                                         {"%_", odd, none},
                                         {"0% o", none, odd},
                                         {"e\\x", none, odd},
                                         {"ary", none, {"a.jpg"}},
                                         {".jpg", {"a.jpg", "100%_done\\.jpg"}, none}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(paths(get_asset(server, {c.text})), c.asset);
    EXPECT_EQ(paths(search_by_person(server, {c.text, std::nullopt})), c.person);
    EXPECT_EQ(paths(search_by_location(server, {c.text, std::nullopt})), c.person);
  }
  for (ToolAnswer refused :
       {get_asset(server, {std::string("a\0", 2)}), search_by_person(server, {std::string("\0", 1), std::nullopt}),
        search_by_location(server, {std::string("x\0y", 3), std::nullopt})}) {
    EXPECT_TRUE(is_error(refused));
    EXPECT_NE(texts(refused)[0].find("holds a NUL character"), std::string::npos) << texts(refused)[0];
  }
}

TEST_F(IndexTools, SearchesQuoteTheAgentsTextAndReportFullTextErrors) {
  add_photo("a.jpg", 2,
            {{"people", std::string("Mary O'Brien, Ann")},
             {"ocr_text", std::string("DON'T PARK HERE")},
             {"caption", std::string("a red bicycle")},
             {"locality", std::string("Tampere")}});
  add_photo("b.jpg", 1, {{"location_name", std::string("Home")}});
  exec(
      "INSERT INTO registry_fts (file_path, caption, transcription, ocr_text) VALUES ('a.jpg', 'a red bicycle', "
      "'', 'DON''T PARK HERE')");
  auto paths = [](const ToolAnswer& answer) {
    std::vector<std::string> out;
    const json::Value rows = json::parse(texts(answer)[0]).value();
    for (const json::Value& row : rows.as_array()) out.push_back(row.find("file_path")->as_string());
    return out;
  };
  EXPECT_EQ(paths(search_by_person(server, {"o'brien", std::nullopt})), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(paths(search_by_location(server, {"ho", std::nullopt})), std::vector<std::string>{"b.jpg"});
  EXPECT_EQ(paths(search_ocr(server, {"don't", std::nullopt})), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(paths(get_asset(server, {".jpg"})), (std::vector<std::string>{"a.jpg", "b.jpg"}));

  auto found = texts(search_captions(server, {"bicycle", std::string("  "), std::nullopt}));
  ASSERT_EQ(found.size(), 1U);
  EXPECT_NE(found[0].find("\"caption_snippet\": \"a red \u00abbicycle\u00bb\""), std::string::npos) << found[0];
  EXPECT_EQ(texts(search_captions(server, {"bicycle", std::string("caption"), std::nullopt}))[0], found[0]);
  EXPECT_EQ(texts(search_captions(server, {"bicycle", std::string("ocr_text"), std::nullopt}))[0], "[]");
  // Each call opens its own connection and compiles its statement on it,
  // and leaves neither behind for the next call.
  const auto compiled = base::sqlite::statements_compiled();
  const auto idle = index::idle_readers();
  EXPECT_EQ(paths(search_captions(server, {"red", std::nullopt, 1})), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(paths(search_captions(server, {"bicycle OR blue", std::nullopt, 7})), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(paths(search_by_person(server, {"ann", 3})), std::vector<std::string>{"a.jpg"});
  EXPECT_GE(base::sqlite::statements_compiled() - compiled, 3u);
  EXPECT_EQ(index::idle_readers(), idle);
  ToolAnswer bad_column = search_captions(server, {"x", std::string("Caption"), std::nullopt});
  EXPECT_TRUE(is_error(bad_column));
  EXPECT_EQ(texts(bad_column)[0], "Unknown column 'Caption'. Use one of: caption, transcription, ocr_text.");
  server.index_path = dir / "absent";  // a blank query never opens the index
  EXPECT_EQ(texts(search_captions(server, {"   ", std::nullopt, std::nullopt}))[0],
            "search_captions called with empty `query`.");
  server.index_path = db_path;
  ToolAnswer bad_syntax = search_captions(server, {"\"unclosed", std::nullopt, std::nullopt});
  EXPECT_TRUE(is_error(bad_syntax));
  EXPECT_TRUE(texts(bad_syntax)[0].starts_with("Row read error: ") || texts(bad_syntax)[0].starts_with("SQL error: "))
      << texts(bad_syntax)[0];
}

TEST_F(IndexTools, StatisticsCountWhatTheIndexHolds) {
  auto stats = texts(get_stats(server));
  ASSERT_EQ(stats.size(), 1U);
  EXPECT_EQ(stats[0],
            "## Counts by Type\n[]\n\n## Status by Type\n[]\n\n## By Account\n[]\n\n## Knowledge Graph Coverage\n"
            "[\n  {\n    \"total\": 0,\n    \"with_albums\": null,\n    \"with_gps\": null,\n"
            "    \"with_locality\": null,\n    \"with_location_name\": null,\n    \"with_people\": null\n  }\n]\n\n\n"
            "## Photos\n{\"photos_access\":\"unsupported\",\"reading\":false,\"rule\":\"This computer has no photo "
            "library to read. Do not ask a `kind: photos` card; say photo reading needs the Mac app.\"}");

  add_photo("a.jpg", 3,
            {{"people", std::string("Ann, Bob,Ann")},
             {"status", std::string("done")},
             {"audio_status", std::string("pending")}});
  add_photo("b.jpg", 2,
            {{"people", std::string("Ann,")},
             {"status", std::string("done")},
             {"visual_status", std::string("not_applicable")}});
  EXPECT_EQ(compact(texts(get_people_stats(server))[0]),
            R"([{"name":"Ann","photo_count":3},{"name":"Bob","photo_count":1}])");
  // No daemon runs for this vault: the rows come after a note that says so.
  auto pending = texts(get_pending_items(server));
  ASSERT_EQ(pending.size(), 2U);
  EXPECT_TRUE(pending[0].starts_with("Note: Tallyfern is not running for this vault and could not be started ("))
      << pending[0];
  EXPECT_EQ(json::parse(pending[1])->as_array().size(), 1U);
  EXPECT_NE(pending[1].find("a.jpg"), std::string::npos);
}

// Rows of every kind the key columns can hold (NULL, text, text that is not
// UTF-8, blobs, the empty string), more groups than a section shows and many
// groups of the same size: the one pass answers as the statements do.
TEST_F(IndexTools, StatisticsFromOnePassAreTheStatementsAnswersByteForByte) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
      "INSERT INTO registry_items (file_path, item_type, status, identity_id, people, locality, location_name, "
      "latitude, albums) SELECT 'f' || i, "
      "CASE i % 7 WHEN 0 THEN 'video' WHEN 1 THEN x'70686f746f' WHEN 2 THEN CAST(x'ff41' AS TEXT) "
      "  WHEN 3 THEN 'voice_memo' ELSE 'photo' END, "
      "CASE i % 5 WHEN 0 THEN NULL WHEN 1 THEN 'done' WHEN 2 THEN '' WHEN 3 THEN x'00' ELSE 'pending' END, "
      "CASE WHEN i % 11 = 0 THEN NULL WHEN i % 3 = 0 THEN 'acct' || (i % 130) ELSE 'me' END, "
      "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN '' WHEN 2 THEN x'' ELSE 'Ann' END, "
      "CASE i % 3 WHEN 0 THEN '' ELSE 'Ghent' END, CASE i % 6 WHEN 0 THEN 'Home' END, "
      "CASE i % 9 WHEN 0 THEN NULL ELSE 51.5 END, CASE i % 8 WHEN 0 THEN 'Trip' ELSE '' END FROM n");
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db) << db.error().message();
  auto pass = count_sections_in_one_pass(*db);
  ASSERT_TRUE(pass);
  const CountSections statements = count_sections_by_statements(*db);
  for (std::size_t i = 0; i < pass->size(); ++i) EXPECT_EQ((*pass)[i], statements[i]) << i;
  EXPECT_EQ(json::parse(statements[2].substr(statements[2].find('\n') + 1))->as_array().size(), 100U);  // cut
}

TEST_F(IndexTools, StatisticsOfAnIndexWithoutACoverageColumnComeFromTheStatements) {
  add_photo("a.jpg", 1, {{"status", std::string("done")}});
  exec("ALTER TABLE registry_items DROP COLUMN albums");
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_FALSE(count_sections_in_one_pass(*db));
  const std::string stats = texts(get_stats(server))[0];
  EXPECT_NE(stats.find("## Status by Type\n[\n  {\n    \"count\": 1,\n    \"item_type\": \"photo\",\n    "
                       "\"status\": \"done\""),
            std::string::npos)
      << stats;
  EXPECT_NE(stats.find("## Knowledge Graph Coverage\nError: SQL error: no such column: albums"), std::string::npos)
      << stats;
}

// The newest rows of a type or account come from the newest end of the time
// index; rows of one time keep the order the sorted lookup gives them, at the
// walk's edge too, and a filter too rare for the walk is answered as written.
TEST_F(IndexTools, NewestRowsOfATypeOrAccountAreTheSortedLookupsRows) {
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
      "INSERT INTO registry_items (file_path, item_type, captured_at, identity_id, caption) SELECT "
      "printf('p%05d', (i * 7919) % 3001), CASE WHEN i % 97 = 0 THEN 'time_entry' WHEN i % 3 = 0 THEN 'video' "
      "ELSE 'photo' END, CASE WHEN i % 13 = 0 THEN NULL ELSE 1000 + (i * 31) % 40 END, "
      "CASE i % 4 WHEN 0 THEN 'fam' ELSE 'me' END, 'c' || i FROM n");
  auto db = open_registry_sqlite(db_path);
  ASSERT_TRUE(db) << db.error().message();
  struct Case {
    std::optional<std::string> type, account;
    std::uint32_t limit;
  };
  for (const Case& c : std::vector<Case>{{"photo", {}, 10},
                                         {"photo", {}, 400},
                                         {"photo", "fam", 25},
                                         {{}, "me", 1},
                                         {"video", {}, 0},
                                         {"time_entry", {}, 20},
                                         {"it's", {}, 5}}) {
    models::QueryAssetsParams p;
    p.item_type = c.type;
    p.identity_id = c.account;
    p.limit = c.limit;
    const AssetQuery built = build_asset_query(p, false).value();
    const std::string& sql = built.sql;
    auto expected = query_bound_items(*db, sql, built.values, c.limit);
    ASSERT_TRUE(expected) << expected.error().message();
    const std::vector<std::string> got = texts(query(p));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], expected->rows_text) << sql << " " << c.limit;
    EXPECT_EQ(got.size(), expected->truncated ? 2U : 1U) << sql;
  }
}

// A call that meets the index between its daemon's setting a file aside and
// its new one taking the path waits for the new file and answers from it;
// with no daemon it answers at once.
TEST_F(IndexTools, ACallInTheGapOfTheDaemonsSwapWaitsForTheNewFile) {
  add_photo("p1", 1);
  const std::filesystem::path aside = db_path.string() + ".aside";
  std::filesystem::rename(db_path, aside);
  std::atomic<int> runs{0};
  // Counted once the run has met the index, so that the swap comes after.
  const auto count = [&]() -> ToolAnswer {
    auto db = open_registry_sqlite(db_path);
    ToolAnswer answer = db ? query_reply(query_registry_items(*db, "SELECT count(*) AS c FROM registry_items", 5))
                           : std::unexpected(RpcError{kInternalError, db.error().message(), {}});
    ++runs;
    return answer;
  };
  ToolAnswer alone = answer_across_index_swap(db_path, count);
  ASSERT_FALSE(alone);
  EXPECT_NE(alone.error().message.find("SQLite index not found at "), std::string::npos) << alone.error().message;
  EXPECT_EQ(runs.load(), 1) << "no daemon, no wait";

  // The vault's daemon: another process that holds the lock beside the index.
  const std::filesystem::path lock = db_path.parent_path() / base::kVaultDaemonLockName;
  platform::SpawnOptions holder;
  holder.program = "sh";
  holder.args = {"-c", "echo $$ >\"$0\"; exec 3<\"$0\"; echo held; exec sleep 600", lock.string()};
  holder.out = platform::Stdio::pipe;
  auto daemon = platform::Child::spawn(holder);
  ASSERT_TRUE(daemon) << daemon.error().display();
  char said[8] = {};
  ASSERT_GT(::read(daemon->stdout_pipe().get(), said, sizeof said), 0);
  runs = 0;
  std::thread swap([&] {
    while (runs.load() == 0) std::this_thread::yield();
    std::filesystem::rename(aside, db_path);
  });
  ToolAnswer waited = answer_across_index_swap(db_path, count);
  swap.join();
  (void)daemon->terminate_and_wait(std::chrono::milliseconds(0));
  ASSERT_TRUE(waited) << waited.error().message;
  EXPECT_FALSE(is_error(waited));
  EXPECT_NE(texts(waited).front().find("\"c\": 1"), std::string::npos) << texts(waited).front();
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace qm::mcp::handlers
