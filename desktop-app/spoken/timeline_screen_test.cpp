#include "desktop-app/spoken/timeline_screen.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

#include <fmt/format.h>

#include "base/text.h"
#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

// A vault whose index the daemon's own code made, filled by the test.
class TimelineVault : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault_.root() / "Registry");
    file_ = registry_index_path(vault_.root());
    fs::create_directories(file_.parent_path());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(file_.parent_path(), ec);
  }
  base::sqlite::Connection& writer() {
    if (!writer_) {
      auto index = index::open_registry_index_at(vault_.root() / "Registry", file_);
      EXPECT_TRUE(index) << index.error().display();
      if (index) index::testing::rows_stand_until_rebuild(**index);
      auto db = base::sqlite::Connection::open(file_);
      EXPECT_TRUE(db);
      writer_.emplace(std::move(*db));
    }
    return *writer_;
  }
  void run(const std::string& sql) {
    auto done = writer().execute(sql);
    ASSERT_TRUE(done) << done.error().display() << "\n" << sql;
  }
  // `n` items of `type` in `year`, one second apart.
  void add_items(int n, int year, const std::string& type, const std::string& caption = "") {
    std::string sql = "BEGIN;";
    for (int i = 0; i < n; ++i) {
      sql += fmt::format(
          "INSERT INTO registry_items (file_path, item_type, captured_at, caption) VALUES "
          "('Registry/{}-{}-{}.md', '{}', strftime('%s', '{}-06-01') + {}, '{}');",
          type, year, i + count_, type, year, i, caption);
    }
    count_ += n;
    run(sql + "COMMIT;");
  }

  fakes::ChosenVault vault_;
  fs::path file_;
  std::optional<base::sqlite::Connection> writer_;
  int count_ = 0;
};

TEST(TimelineRules, TheFilterIsFixedSqlWithEscapedPatterns) {
  const auto plain = timeline_filter({}, false, "  ");
  EXPECT_EQ(plain.condition, "");
  EXPECT_TRUE(plain.params.empty());

  const auto typed = timeline_filter({"video", "photo", "photo"}, true, "");
  EXPECT_EQ(typed.condition, "item_type IN (?, ?) AND (audio_status = 'failed' OR visual_status = 'failed')");
  EXPECT_EQ(typed.params, (std::vector<std::string>{"photo", "video"}));

  const auto searched = timeline_filter({}, false, " 50%_a\\B' OR 1=1 -- ");
  ASSERT_EQ(searched.params.size(), 9u);
  EXPECT_EQ(searched.params[0], "%50\\%\\_a\\\\b' or 1=1 --%");
  EXPECT_TRUE(searched.condition.starts_with("(LOWER(COALESCE(caption, '')) LIKE ? ESCAPE '\\' OR "));
  EXPECT_EQ(searched.condition.find("1=1"), std::string::npos);
}

TEST(TimelineRules, RowTexts) {
  auto item = [](std::string type) {
    TimelineItem t;
    t.file_path = "Registry/Media/Clips/x.md";
    t.item_type = std::move(type);
    return t;
  };
  TimelineItem standup = item("time_entry");
  standup.time_text = "Standup";
  standup.time_hours = 0.5;
  TimelineItem parts = item("time_entry");
  parts.time_client = "Rovu ";
  parts.time_project = "";
  parts.time_category = "Meetings";
  TimelineItem logged = item("time_entry");
  logged.time_log_name = "Week log";
  logged.time_hours = 2;
  TimelineItem transcribed = item("photo");
  transcribed.caption = "";
  transcribed.transcription = "said this";
  TimelineItem bare = item("photo");
  TimelineItem folder = item("photo");
  folder.file_path = "Media/Clips/";
  const std::pair<const TimelineItem*, std::string> cases[] = {{&standup, "Standup \u2014 0.50h"},
                                                               {&parts, "Rovu / Meetings"},
                                                               {&logged, "Week log \u2014 2.00h"},
                                                               {&transcribed, "said this"},
                                                               {&bare, "x.md"},
                                                               {&folder, "Clips"}};
  for (const auto& [it, text] : cases) EXPECT_EQ(timeline_row_text(*it), text);
  // A transcript of any length is one line's worth.
  TimelineItem long_said = item("voice_memo");
  std::string said;
  for (int i = 0; i < 100000; ++i) said += "كلمة word ";
  long_said.transcription = said;
  const std::string cut = timeline_row_text(long_said);
  EXPECT_EQ(cut, std::string(base::utf8_prefix(*long_said.transcription, 400)) + "\u2026");

  TimelineItem placed = item("breadcrumb");
  placed.location_name = "";
  placed.locality = "Porto";
  placed.visual_status = "failed";
  placed.duration_secs = std::nan("");
  placed.transcription_accepted = 1;
  const json::Value row = fakes::as_json(timeline_row_reply(placed));
  EXPECT_EQ(
      json::to_text(row),
      R"({"accepted":true,"audio_status":null,"captured_at":null,"country":null,"duration_secs":null,"failed":true,)"
      R"("file_name":"x.md","file_path":"Registry/Media/Clips/x.md","item_type":"breadcrumb","people":null,)"
      R"("place":"Porto","text":"x.md","type_label":"Location","visual_status":"failed"})");
}

TEST_F(TimelineVault, WithoutAnIndexOnlyTheTextsCome) {
  auto screen = fakes::as_json(timeline_screen_reply());
  ASSERT_TRUE(screen);
  EXPECT_EQ(json::to_text((*screen)["index"]), R"("missing")");
  EXPECT_EQ(screen->find("bands"), nullptr);
  EXPECT_EQ(json::to_text(*fakes::as_json(timeline_rows_reply(std::nullopt, {}, false, ""))), R"({"index":"missing"})");
  EXPECT_EQ(json::to_text((*fakes::as_json(year_strip_reply()))["years"]), "[]");
  fakes::ReplyCorpus corpus;
  corpus.add("screen", fakes::as_json(timeline_screen_reply()));
  corpus.add("rows", fakes::as_json(timeline_rows_reply(std::nullopt, {}, false, "")));
  corpus.add("years", fakes::as_json(year_strip_reply()));
  corpus.expect_captured("spoken_timeline_missing");
}

TEST_F(TimelineVault, BandsRowsCapsAndYears) {
  add_items(501, 2019, "photo", "Beach day");
  add_items(99, 2021, "video");
  add_items(1, 2021, "voice_memo", "50% done");
  run("INSERT INTO registry_items (file_path, item_type) VALUES ('Registry/none.md', 'photo')");

  auto screen = fakes::as_json(timeline_screen_reply());
  ASSERT_TRUE(screen) << screen.error().display();
  EXPECT_EQ(json::to_text((*screen)["head"]), R"("601 items across 2 years. Expand a year band to load its items.")");
  EXPECT_EQ(json::to_text((*screen)["bands"]),
            R"([{"count":100,"label":"100 items","truncated":null,"year":2021},)"
            R"x({"count":501,"label":"501 items","truncated":"Showing first 500 of 501. (Pagination coming later.)",)x"
            R"("year":2019}])");

  // A year band alone is not a filter: 500 rows and no capped text.
  auto band = fakes::as_json(timeline_rows_reply(2019, {}, false, ""));
  ASSERT_TRUE(band) << band.error().display();
  EXPECT_EQ((*band)["rows"].as_array().size(), 500u);
  EXPECT_TRUE((*band)["capped"].is_null());
  // 600 matches of a search: 500 rows and the capped text, newest first.
  add_items(99, 2020, "photo", "beach again");
  auto searched = fakes::as_json(timeline_rows_reply(std::nullopt, {}, false, "  Beach "));
  ASSERT_TRUE(searched) << searched.error().display();
  EXPECT_EQ((*searched)["rows"].as_array().size(), 500u);
  EXPECT_EQ(json::to_text((*searched)["capped"]),
            R"("First 500 matches, newest first. Narrow the search to see the rest.")");
  EXPECT_EQ(json::to_text((*searched)["rows"].as_array()[0]["text"]), R"("beach again")");

  // The percent sign is matched literally.
  auto percent = fakes::as_json(timeline_rows_reply(std::nullopt, {}, false, "50%"));
  ASSERT_TRUE(percent);
  ASSERT_EQ((*percent)["rows"].as_array().size(), 1u);
  EXPECT_EQ(json::to_text((*percent)["rows"].as_array()[0]["type_label"]), R"("Voice memo")");

  auto none = fakes::as_json(timeline_rows_reply(2019, {}, false, "xyz"));
  EXPECT_EQ(json::to_text((*none)["empty"]), "\"Nothing matches \u201cxyz\u201d in 2019.\"");
  auto failed = fakes::as_json(timeline_rows_reply(std::nullopt, {}, true, ""));
  EXPECT_EQ(json::to_text((*failed)["empty"]), R"("Nothing matches the active filter.")");
  auto typed = fakes::as_json(timeline_rows_reply(std::nullopt, {"video"}, false, ""));
  EXPECT_EQ((*typed)["rows"].as_array().size(), 99u);

  auto years = fakes::as_json(year_strip_reply());
  {
    fakes::ReplyCorpus corpus;
    corpus.add("screen", screen);
    corpus.add("one row", percent);
    corpus.add("nothing in 2019", none);
    corpus.add("nothing failed", failed);
    corpus.add("years", years);
    corpus.add("applies", fakes::as_json(year_applies_reply("processing", "Processing")));
    corpus.add("does not apply", fakes::as_json(year_applies_reply("story", "Story")));
    corpus.expect_captured("spoken_timeline");
  }
  ASSERT_TRUE(years) << years.error().display();
  EXPECT_EQ(json::to_text((*years)["years"]),
            R"([{"count":501,"help":"2019: 501 items","year":2019},{"count":99,"help":"2020: 99 items","year":2020},)"
            R"({"count":100,"help":"2021: 100 items","year":2021}])");
}

TEST(TimelineRules, WhichViewsTheYearCursorFilters) {
  EXPECT_EQ(json::to_text(fakes::as_json(year_applies_reply("processing", "Processing"))),
            R"({"applies":false,"line":"Doesn't filter Processing","shown":true})");
  EXPECT_EQ(json::to_text(fakes::as_json(year_applies_reply("story", "Story"))),
            R"({"applies":true,"line":null,"shown":false})");
  EXPECT_EQ(json::to_text(fakes::as_json(year_applies_reply("Processing", "Processing"))),
            R"({"applies":true,"line":null,"shown":true})");
}

}  // namespace
}  // namespace qm::desktop
