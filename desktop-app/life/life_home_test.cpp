#include "desktop-app/life/life_home.h"

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

#include <fstream>
#include <map>

#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

constexpr std::int64_t kHomeNow = 1'800'000'000;

class LifeHomeTest : public ::testing::Test {
 protected:
  void make_index(std::string_view rows) {
    auto index = index::open_registry_index_at(vault_.root() / "Registry", registry_index_path(vault_.root()));
    ASSERT_TRUE(index) << index.error().display();
    index::testing::rows_stand_until_rebuild(**index);
    auto writer = base::sqlite::Connection::open(registry_index_path(vault_.root()));
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->execute(rows)) << rows;
  }
  json::Value home(std::optional<std::int32_t> year = std::nullopt) {
    auto model = fakes::as_json(life_home_reply(year, kHomeNow));
    EXPECT_TRUE(model) << model.error().display();
    return model ? *model : json::Value();
  }
  static std::vector<std::int64_t> tile_values(const json::Value& model) {
    std::vector<std::int64_t> out;
    for (const auto& t : model.find("tiles")->as_array()) out.push_back(t.find("value")->as_i64());
    return out;
  }
  fakes::ChosenVault vault_;
};

std::string home_row(int n, std::string_view kind, std::string captured, std::string_view extra = "NULL, NULL") {
  return "INSERT INTO registry_items (file_path, item_type, status, captured_at, audio_status, visual_status) VALUES "
         "('/" +
         std::to_string(n) + "', " + std::string(kind) + ", 'done', " + captured + ", " + std::string(extra) + ");";
}

TEST_F(LifeHomeTest, MissingAndEmptyIndex) {
  EXPECT_EQ(json::to_text(home()), R"({"index":"missing"})");
  make_index("");
  const json::Value empty = home();
  EXPECT_EQ(tile_values(empty), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(empty.find("years")->as_array().empty());
  EXPECT_TRUE(empty.find("attention")->as_array().empty());
  EXPECT_EQ(json::to_text(*empty.find("recent")),
            R"({"day":{"photos":0,"time_entries":0,"total":0,"videos":0,"voice_memos":0},"latest_captured":null,)"
            R"("month":{"photos":0,"time_entries":0,"total":0,"videos":0,"voice_memos":0},)"
            R"("week":{"photos":0,"time_entries":0,"total":0,"videos":0,"voice_memos":0}})");
  EXPECT_EQ(empty.find("heading")->as_string().view(), "All-time counts");
}

TEST_F(LifeHomeTest, CountsPerYearWindowAndAttention) {
  const std::string y2020 = "1590000000";  // May 2020
  std::string rows =
      home_row(1, "'photo'", y2020) + home_row(2, "'video'", y2020, "'failed', 'failed'") +
      home_row(3, "'voice_memo'", y2020, "'failed', NULL") + home_row(4, "'document'", "1262304000") +
      home_row(5, "'note'", "NULL") + home_row(6, "'time_entry'", std::to_string(kHomeNow - 3600)) +
      home_row(7, "'photo'", std::to_string(kHomeNow - 86400)) +
      home_row(8, "'photo'", std::to_string(kHomeNow - 2592001)) +
      home_row(9, "'voice_memo'", std::to_string(kHomeNow + 100)) +
      "INSERT INTO entities (file_path, entity_type, name, slug) VALUES ('/p', 'person', 'Ann', 'ann');"
      "INSERT INTO entities (file_path, entity_type, name, slug) VALUES ('/q', 'place', 'Oslo', 'oslo');";
  make_index(rows);
  const json::Value all = home();
  EXPECT_EQ(tile_values(all), (std::vector<std::int64_t>{9, 4, 2, 1, 1, 1}));
  const auto& years = all.find("years")->as_array();
  ASSERT_EQ(years.size(), 4u);  // 2027, 2026, 2020, 2010
  EXPECT_EQ(years[0].find("year")->as_i64(), 2027);
  EXPECT_EQ(json::to_text(years[2]),
            R"({"photos":1,"time_entries":0,"total":3,"videos":1,"voice_memos":1,"year":2020})");
  EXPECT_EQ(years[3].find("year")->as_i64(), 2010);  // only a document: listed with zeros
  EXPECT_EQ(years[3].find("total")->as_i64(), 0);
  const json::Value& recent = *all.find("recent");
  EXPECT_EQ(recent.find("day")->find("total")->as_i64(), 2);    // the hour-old entry and the future memo
  EXPECT_EQ(recent.find("week")->find("total")->as_i64(), 3);   // and the day-old photo
  EXPECT_EQ(recent.find("month")->find("total")->as_i64(), 3);  // 30 days and a second is out
  EXPECT_EQ(recent.find("latest_captured")->as_i64(), kHomeNow + 100);
  const auto& attention = all.find("attention")->as_array();
  ASSERT_EQ(attention.size(), 2u);
  EXPECT_EQ(attention[0].find("label")->as_string().view(), "2 transcriptions failed");
  EXPECT_EQ(attention[1].find("label")->as_string().view(), "1 caption failed");

  const json::Value of_2020 = home(2020);
  EXPECT_EQ(of_2020.find("heading")->as_string().view(), "Counts for 2020");
  EXPECT_EQ(tile_values(of_2020), (std::vector<std::int64_t>{3, 2, 1, 0, 1, 1}));
  EXPECT_EQ(of_2020.find("tiles")->as_array()[4].find("hint")->as_string().view(), "all time");
  EXPECT_EQ(tile_values(home(1999)), (std::vector<std::int64_t>{0, 0, 0, 0, 1, 1}));
}

TEST_F(LifeHomeTest, ABrokenIndexIsTheDatabasesText) {
  std::filesystem::create_directories(registry_index_path(vault_.root()).parent_path());
  auto writer = base::sqlite::Connection::open(registry_index_path(vault_.root()));
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->execute("CREATE TABLE other (x)"));
  auto model = fakes::as_json(life_home_reply(std::nullopt, kHomeNow));
  ASSERT_FALSE(model);
  EXPECT_NE(model.error().display().find("registry_items"), std::string::npos) << model.error().display();
}

TEST_F(LifeHomeTest, WhatWaitsAndWhatItReads) {
  const decisions::TextLocale english{"en", std::nullopt};
  EXPECT_EQ(json::to_text(*fakes::as_json(reading_reply(english))), R"({"parts":[]})");
  EXPECT_EQ(json::to_text(*fakes::as_json(what_it_reads_reply(english))), R"({"sources":[],"title":"What it reads"})");
  std::string rows;
  for (int i = 0; i < 1500; ++i) rows += home_row(100 + i, "'photo'", "NULL", "NULL, 'pending'");
  rows +=
      "INSERT INTO registry_items (file_path, item_type, audio_status, visual_status, source_name, source_type, "
      "caption,"
      " transcription, captured_at) VALUES "
      "('/v', 'video', 'pending', 'failed', 'Phone', NULL, NULL, NULL, 100),"
      "('/m', 'voice_memo', 'done', NULL, '', 'recorder', NULL, 'said', 50),"
      "('/d', 'document', NULL, NULL, NULL, '', NULL, NULL, NULL),"
      "('/t', 'time_entry', NULL, NULL, 'Phone', NULL, NULL, NULL, 1);";
  make_index(rows);
  EXPECT_EQ(json::to_text(*fakes::as_json(reading_reply(english))),
            R"({"parts":["Photos to describe: 1500","Videos to transcribe: 1"],"title":"Reading your archive"})");
  const json::Value reads = *fakes::as_json(what_it_reads_reply(english));
  const auto& sources = reads.find("sources")->as_array();
  ASSERT_EQ(sources.size(), 4u);
  EXPECT_EQ(sources[0].find("name")->as_string().view(), "photo");  // the 1,500 photos have no source
  EXPECT_EQ(sources[0].find("photos")->as_i64(), 1500);
  EXPECT_TRUE(sources[0].find("first")->is_null());
  std::map<std::string, std::string> by_name;
  for (const auto& s : sources) by_name[std::string(s.find("name")->as_string().view())] = json::to_text(s);
  EXPECT_EQ(by_name["Phone"],
            R"({"first":100,"last":100,"name":"Phone","photos":0,"photos_described":0,"videos":1,"voice_memos":0,)"
            R"("voice_memos_transcribed":0})");
  EXPECT_EQ(by_name["recorder"],
            R"({"first":50,"last":50,"name":"recorder","photos":0,"photos_described":0,"videos":0,"voice_memos":1,)"
            R"("voice_memos_transcribed":1})");
  EXPECT_TRUE(by_name.contains("document"));
}

// The home's replies over their branches, against the captured corpus.
TEST_F(LifeHomeTest, RepliesAreTheCapturedBytes) {
  const decisions::TextLocale english{"en", std::nullopt};
  fakes::ReplyCorpus corpus;
  corpus.add("home, no index", fakes::as_json(life_home_reply(std::nullopt, kHomeNow)));
  corpus.add("reading, no index", fakes::as_json(reading_reply(english)));
  corpus.add("what it reads, no index", fakes::as_json(what_it_reads_reply(english)));
  make_index("");
  corpus.add("home, empty index", fakes::as_json(life_home_reply(std::nullopt, kHomeNow)));
  const std::string y2020 = "1590000000";
  make_index(home_row(1, "'photo'", y2020) + home_row(2, "'video'", y2020, "'failed', 'failed'") +
             home_row(3, "'voice_memo'", y2020, "'failed', 'pending'") + home_row(4, "'document'", "1262304000") +
             home_row(6, "'time_entry'", std::to_string(kHomeNow - 3600)) +
             home_row(7, "'photo'", std::to_string(kHomeNow - 86400), "NULL, 'pending'") +
             "INSERT INTO entities (file_path, entity_type, name, slug) VALUES ('/p', 'person', 'Ann', 'ann');"
             "INSERT INTO registry_items (file_path, item_type, source_name, caption, captured_at) VALUES "
             "('/s', 'photo', 'Phone', 'a cat', 100);");
  corpus.add("home, all time", fakes::as_json(life_home_reply(std::nullopt, kHomeNow)));
  corpus.add("home, 2020", fakes::as_json(life_home_reply(2020, kHomeNow)));
  corpus.add("reading", fakes::as_json(reading_reply(english)));
  corpus.add("what it reads", fakes::as_json(what_it_reads_reply(english)));
  corpus.add("copy", fakes::as_json(life_home_copy_reply("Quillmoor")));
  corpus.expect_captured("life_home");
}

TEST(LifeHomeCopyTest, NamesTheProduct) {
  const json::Value copy = fakes::as_json(life_home_copy_reply("Quillmoor"));
  EXPECT_EQ(copy.find("intro_title")->as_string().view(), "How to use Quillmoor");
  EXPECT_EQ(copy.find("tiles")->as_array().size(), 6u);
  EXPECT_EQ(copy.find("questions_max_visible")->as_i64(), 5);
}

TEST(LifeHomeCopyTest, SpeaksTheLanguageThePersonChose) {
  fakes::ChosenVault vault;
  std::ofstream(vault.root() / ".tallyfern" / "config.json") << R"({"locale":"de"})";
  const json::Value copy = fakes::as_json(life_home_copy_reply("Quillmoor"));
  EXPECT_EQ(copy.find("tiles")->as_array()[0].as_string().view(), "Einträge insgesamt");
  EXPECT_EQ(copy.find("recent_windows")->as_array()[1].as_string().view(), "7 Tage");
  EXPECT_EQ(copy.find("waiting_down")->find("title")->as_string().view(), "Der Hintergrunddienst läuft nicht");
}

}  // namespace
}  // namespace qm::desktop
