// The transcription list, the power state and the favour-ask switch over the
// real HTTP server and the daemon's state.
#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/registry_index/transcription_entries.h"
#include "core/models/spoken_replies.h"
#include "core-lib/services/studios/favour_asks.h"
#include "base/bounded_read.h"
#include "base/testing/log_capture.h"
#include "core/models/power_state.h"

namespace qm::daemon {
namespace {

class SmallRoutes : public qm::testing::ServedDaemon {};

TEST_F(SmallRoutes, TranscriptionsListTheVoiceMemosNewestFirstOnceTheIndexIsOpen) {
  EXPECT_EQ(get("/transcriptions").body, R"({"entries":[],"message":"Registry index not ready","ok":true})");
  open_index();
  EXPECT_EQ(get("/transcriptions").body, R"({"entries":[],"ok":true})");
  ASSERT_TRUE(index_->lock()->execute(R"sql(
    INSERT INTO registry_items (file_path, item_type, captured_at, status, duration_secs, title)
    VALUES ('/v/old.md', 'voice_memo', 1000, 'done', NULL, NULL),
           ('/v/new.md', 'voice_memo', 2000, 'done', 3, 'Walk'),
           ('/p/photo.md', 'photo', 3000, 'done', NULL, NULL);
  )sql"));
  json::Value listed = parsed(get("/transcriptions"));
  ASSERT_TRUE(listed["ok"].as_bool());
  json::Array entries = listed["entries"].as_array();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["file_path"].as_string(), "/v/new.md");
  EXPECT_EQ(entries[0]["title"].as_string(), "Walk");
  EXPECT_EQ(entries[1]["file_path"].as_string(), "/v/old.md");
  EXPECT_TRUE(entries[1]["duration_secs"].is_null());
  EXPECT_FALSE(entries[1].as_object().contains("title"));
}

// The list is written as its rows are read: the bytes are those of the whole
// reply's value written at once, and a failing query gives its error reply.
TEST_F(SmallRoutes, TranscriptionsWrittenAsReadAreTheWholeValuesBytes) {
  open_index();
  ASSERT_TRUE(index_->lock()->execute(R"sql(
    INSERT INTO registry_items (file_path, item_type, captured_at, status, audio_status, transcription, voice_source,
                                source_file, transcript_only, transcription_error, transcription_accepted,
                                duration_secs, title)
    VALUES ('/v/a.md', 'voice_memo', 1700000000, NULL, 'done', 'Café "quoted"\n	tab — ok', 'AppRecorded',
            '/in/a.m4a', 1, NULL, 0, 12.5, 'Tïtle'),
           ('/v/b.md', 'voice_memo', NULL, 'failed', 'failed', NULL, NULL, NULL, NULL, 'engine\ngone', NULL, 0.1, NULL),
           ('/v/c.md', 'voice_memo', 1600000000.75, 'done', 'pending', '', 'CliImported', NULL, 0, NULL, 1, 1e300, ''),
           ('/v/"q"\d.md', 'voice_memo', 1500000000, 'done', 'done', char(1, 31, 127, 8232, 233) || '\/' || char(128512),
            NULL, NULL, NULL, char(12, 13), NULL, -0.0, char(0x10FFFF));
    -- Enough memos that the reply goes out in many chunks.
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
    INSERT INTO registry_items (file_path, item_type, captured_at, status, transcription, duration_secs)
    SELECT '/v/many/' || i || '.md', 'voice_memo', 1400000000 - i, 'done', 'words ' || i || ' «ü»', i / 7.0 FROM n;
  )sql"));
  const auto whole = [&] {
    models::TranscriptionsView view;
    const auto entries = index::list_transcriptions(*index_);
    for (const auto& entry : *entries) view.entries.push_back(codec::to_json_value(entry));
    return json::to_text(codec::to_json_value(view));
  };
  const std::string expected = whole();
  ASSERT_GT(expected.size(), 256u * 1024);
  EXPECT_EQ(get("/transcriptions").body, expected);
  ASSERT_TRUE(index_->lock()->execute("DROP TABLE registry_items"));
  const std::string failed = get("/transcriptions").body;
  EXPECT_EQ(failed, json::to_text(api_failure(index::list_transcriptions(*index_).error().message())));
  EXPECT_NE(failed.find(R"("ok":false)"), std::string::npos) << failed;
}

// A step that fails part way never ends as a whole list: before any of the
// reply went out it is the error reply, after that the reply is cut short.
TEST_F(SmallRoutes, TranscriptionsFailingPartWayAreNeverAShortenedList) {
  open_index();
  // The memos' rows seen through a view whose text of one memo fails to be
  // worked out ("integer overflow") when its row is stepped to.
  const auto failing_at = [&](std::int64_t captured_at) {
    ASSERT_TRUE(index_->lock()->execute(R"sql(
      DROP VIEW IF EXISTS registry_items;
      DROP TABLE IF EXISTS items_data;
      CREATE TABLE items_data AS SELECT * FROM registry_items_shape;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO items_data (file_path, item_type, captured_at, status, transcription)
      SELECT '/v/' || i || '.md', 'voice_memo', i, 'done', 'some words to fill the reply ' || i FROM n;
      -- Read in the index's order, each row's values worked out as it is stepped to.
      CREATE INDEX items_data_captured ON items_data(captured_at);
    )sql"));
    ASSERT_TRUE(index_->lock()->execute(
        "CREATE VIEW registry_items AS SELECT file_path, item_type, captured_at, CASE WHEN captured_at = " +
        std::to_string(captured_at) +
        " THEN abs(-9223372036854775808) ELSE transcription END AS transcription, audio_status, status, "
        "voice_source, source_file, transcript_only, transcription_error, transcription_accepted, duration_secs, "
        "title FROM items_data"));
  };
  ASSERT_TRUE(index_->lock()->execute("ALTER TABLE registry_items RENAME TO registry_items_shape"));
  failing_at(2000);  // the newest: nothing went out yet
  const http::ClientReply early = get("/transcriptions");
  EXPECT_EQ(early.body, R"({"error":"integer overflow","ok":false})");
  failing_at(10);  // near the end, long after the first chunk
  http::ClientRequest r{.method = "GET", .target = "/transcriptions", .headers = {}, .body = {}};
  auto late = http::loopback_request(port_, r, std::chrono::seconds(30));
  EXPECT_FALSE(late) << late->body;
}

TEST_F(SmallRoutes, PowerStateIsStoredAsPostedAndAWrongValueChangesNothing) {
  struct Restore {
    models::PowerState was = models::current_power_state();
    ~Restore() { models::set_power_state(was); }
  } restore;
  models::set_power_state(models::PowerState::ac);
  EXPECT_EQ(get("/power-state").body, R"({"state":"ac"})");
  qm::testing::LogCapture logs;
  const http::ClientReply posted = post("/power-state", R"({"state":"battery_low_power"})");
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, R"({"ok":true,"state":"battery_low_power"})");
  EXPECT_EQ(get("/power-state").body, R"({"state":"battery_low_power"})");
  bool logged = false;
  for (const auto& line : logs.lines()) logged |= line.message == "Power state updated to BatteryLowPower";
  EXPECT_TRUE(logged);

  for (const char* wrong : {R"({"state":"nuclear"})", R"({})", "not json"}) {
    EXPECT_GE(post("/power-state", wrong).status, 400) << wrong;
    EXPECT_EQ(get("/power-state").body, R"({"state":"battery_low_power"})") << wrong;
  }
  EXPECT_EQ(post("/power-state", R"({"state":"nuclear"})").status, 422);
}

TEST_F(SmallRoutes, AsksSilenceRecordsTheReasonOrUserAndUnsilencingClearsIt) {
  const auto saved = [] { return config::load_config().value().fennick_asks; };
  struct Case {
    const char* body;
    std::optional<std::string> reason;
  } cases[] = {
      {R"({"silenced":true})", "user"},
      {R"({"silenced":true,"reason":"   "})", "user"},
      {R"({"silenced":true,"reason":"  too often "})", "too often"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(post("/fennick/asks/silence", c.body).body, R"({"ok":true,"silenced":true})") << c.body;
    config::invalidate_config_cache();
    const auto asks = saved();
    EXPECT_TRUE(asks.silenced);
    EXPECT_EQ(asks.silenced_reason, c.reason) << c.body;
    EXPECT_TRUE(asks.silenced_at);
    EXPECT_TRUE(services::read_ask_ledger(vault_).silenced);
  }
  EXPECT_EQ(post("/fennick/asks/silence", R"({"silenced":false,"reason":"back"})").body,
            R"({"ok":true,"silenced":false})");
  config::invalidate_config_cache();
  const auto asks = saved();
  EXPECT_FALSE(asks.silenced);
  EXPECT_EQ(asks.silenced_at, std::nullopt);
  EXPECT_EQ(asks.silenced_reason, std::nullopt);
  EXPECT_FALSE(services::read_ask_ledger(vault_).silenced);
  EXPECT_EQ(post("/fennick/asks/silence", R"({"reason":"x"})").status, 422);
}

TEST_F(SmallRoutes, AsksSilenceWithoutAVaultWritesNothing) {
  models::AppConfig config;
  qm::testing::put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
  config::invalidate_config_cache();
  EXPECT_EQ(post("/fennick/asks/silence", R"({"silenced":true})").body, R"({"error":"no vault","ok":false})");
  config::invalidate_config_cache();
  EXPECT_FALSE(config::load_config().value().fennick_asks.silenced);
}

}  // namespace
}  // namespace qm::daemon
