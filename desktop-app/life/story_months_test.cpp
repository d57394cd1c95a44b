#include "desktop-app/life/story_months.h"

#include <gtest/gtest.h>

#include <mutex>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core/models/life_replies.h"
#include "core/models/life_story.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/reply_corpus.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

using fakes::kEnglish;

// A note of the life story as the daemon writes it.
models::LifeNoteDetail note_of(std::string period, std::optional<std::string> title, std::string body, bool edited,
                               std::vector<models::MonthPerson> people = {}, std::string path = {}) {
  return {.summary = {.period = std::move(period),
                      .has_entry = true,
                      .title = std::move(title),
                      .edited = edited,
                      .people = std::move(people)},
          .body = std::move(body),
          .path = std::move(path)};
}

// A note as the daemon writes it and reads it back: the summary's keys, then
// body and path.
TEST(StoryMonthsTest, TheNotesBytes) {
  const models::LifeNoteDetail note =
      note_of("2024-11", "Moving", "b", true, {{.name = "Ana", .role = "sister"}}, "/v/m.md");
  const std::string text = codec::to_json_text(note);
  EXPECT_EQ(text,
            R"({"period":"2024-11","has_entry":true,"title":"Moving","edited":true,"photos":[],"written_at":null,)"
            R"("people":[{"name":"Ana","slug":null,"role":"sister","child":false}],"body":"b","path":"/v/m.md"})");
  EXPECT_EQ(codec::read_from_text<models::LifeNoteDetail>(text).value(), note);
}

TEST(StoryMonthsTest, MonthKeysAndPiecePeriods) {
  for (std::string_view ok : {"2024-13", "0000-00", "2024-03"}) EXPECT_TRUE(parse_month_key(ok)) << ok;
  for (std::string_view bad : {"2024-3", "2024/03", "2024-03 ", "2024-0\xd9\xa3"}) {
    EXPECT_EQ(parse_month_key(bad).error().display(), "not a month: " + std::string(bad));
  }
  EXPECT_EQ(check_piece_period(" era-12 "), "era-12");
  EXPECT_EQ(check_piece_period("2024-03"), "2024-03");
  EXPECT_EQ(check_piece_period("era-").error().display(), "not a piece of a life: era-");
  EXPECT_EQ(check_piece_period("soon").error().display(), "not a piece of a life: soon");
}

TEST(StoryMonthsTest, FirstMonthSuggestionsAndHolds) {
  const struct {
    std::vector<IndexMonthCount> months;
    std::optional<std::string> suggested;
  } cases[] = {
      {{}, std::nullopt},
      {{{"2024-11", 40, 0, 0}, {"2025-02", 15, 0, 0}}, "2024-11"},
      {{{"2024-11", 40, 0, 0}, {"2025-02", 25, 0, 0}}, "2025-02"},
      {{{"2024-11", 5, 0, 0}, {"2024-12", 3, 0, 0}}, "2024-12"},      // too few: the greatest recent month
      {{{"2020-01", 9, 0, 0}, {"2021-05", 1, 0, 0}}, "2021-05"},      // none recent: the greatest
      {{{"2025-01", 0, 0, 0}, {"2025-03", 50, 0, 0}}, std::nullopt},  // empty, and the current month
  };
  for (const auto& c : cases) EXPECT_EQ(suggest_first_month(c.months, "2025-03"), c.suggested);

  EXPECT_EQ(month_holds({"2024-01", 1, 0, 2}, kEnglish), "1 photo and 2 other items");
  EXPECT_EQ(month_holds({"2024-01", 12, 1, 3}, kEnglish), "12 photos, 1 voice memo and 3 other items");
  EXPECT_EQ(month_holds({"2024-01", 0, 2, 0}, kEnglish), "2 voice memos");
  EXPECT_FALSE(month_holds({"2024-01", 0, 0, 0}, kEnglish));
  // Each language joins its own words and picks its own plural forms.
  EXPECT_EQ(month_holds({"2024-01", 1, 0, 2}, decisions::locale_chain("de")), "1 Foto und 2 weitere Einträge");
  EXPECT_EQ(month_holds({"2024-01", 22, 5, 1}, decisions::locale_chain("ru")),
            "22 фото, 5 голосовых заметок и 1 другой элемент");
  EXPECT_EQ(month_holds({"2024-01", 2, 0, 0}, decisions::locale_chain("ar")), "صورتان");
}

class StoryDaemonTest : public ::testing::Test {
 protected:
  std::unique_ptr<testing::VaultDaemon> start(std::string months, std::string entry) {
    http::Router router;
    EXPECT_TRUE(router.add(http::Method::get, "/life/months",
                           {[months](http::Request&) { return http::Reply::json(months); }}));
    EXPECT_TRUE(router.add(http::Method::get, "/life/months/:key",
                           {[entry](http::Request&) { return http::Reply::json(entry); }}));
    // The month is saved as the daemon answers; the clue is refused.
    for (auto [method, route] :
         {std::pair{http::Method::put, "/life/months/:key"}, {http::Method::post, "/life/pieces/clue"}}) {
      EXPECT_TRUE(router.add(method, route,
                             {[this, method](http::Request& q) {
                                std::lock_guard lock(lock_);
                                sent_.push_back(q.path + " " + q.body);
                                if (method == http::Method::put) {
                                  return http::Reply::json(
                                      codec::to_json_text(note_of("2024-11", {}, "new words", true)));
                                }
                                return http::Reply::json(R"({"ok":false})");
                              },
                              http::BodyUse::json}));
    }
    return std::make_unique<testing::VaultDaemon>(vault_.root(), std::move(router));
  }
  void index_rows(std::string_view sql) {
    auto index = index::open_registry_index_at(vault_.root() / "Registry", registry_index_path(vault_.root()));
    ASSERT_TRUE(index) << index.error().display();
    auto writer = base::sqlite::Connection::open(registry_index_path(vault_.root()));
    ASSERT_TRUE(writer && writer->execute(sql));
  }
  fakes::ChosenVault vault_;
  std::mutex lock_;
  std::vector<std::string> sent_;
};

TEST_F(StoryDaemonTest, TheListMergesWrittenAndIndexedMonths) {
  fakes::ReplyCorpus corpus;
  auto nothing = fakes::as_json(story_list_reply("2025-03"));
  corpus.add("story list, nothing", nothing);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(json::to_text(*nothing), R"({"first_month":"2025-02","index":false,"months":[],"opening":null})");
  // Mid-month captures, so the local time zone keeps them in their month.
  index_rows(
      "INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('/a', 'photo', 1731672000), "
      "('/b', 'photo', 1744718400);");  // 2024-11-15, 2025-04-15
  const models::MonthsListing listing{.months = {{.period = "2025-02", .has_entry = true, .title = "Snow"},
                                                 {.period = "2025-03", .has_entry = true},
                                                 {.period = "2024-10", .has_entry = false}},
                                      .months_dir = "/v/Notes/life/months"};
  auto daemon =
      start(codec::to_json_text(listing),
            codec::to_json_text(note_of("2024-11", "Moving", "# March\n\nWe moved.\n\n## From the archive\n- a", true,
                                        {{.name = "Ana", .role = "sister"}, {.name = "Rui", .role = ""}})));
  auto list = fakes::as_json(story_list_reply("2025-03"));
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(json::to_text(*list),
            R"({"first_month":"2024-11","index":true,"months":[)"
            R"({"name":"November 2024","period":"2024-11","title":null,"written":false},)"
            R"({"name":"February 2025","period":"2025-02","title":"Snow","written":true}],"opening":"2025-02"})");

  auto month = fakes::as_json(story_month_reply("2024-11"));
  corpus.add("story list", list);
  corpus.add("story month", month);
  corpus.expect_captured("life_story");
  ASSERT_TRUE(month) << month.error().display();
  EXPECT_EQ(json::to_text(*month),
            R"({"body":"# March\n\nWe moved.\n\n## From the archive\n- a","edited":true,"holds":"1 photo",)"
            R"("name":"November 2024","people_line":"Ana (sister), Rui","period":"2024-11","text":"We moved.",)"
            R"("title":"Moving","written":true})");
  EXPECT_EQ(fakes::as_json(story_month_reply("2024-1")).error().display(), "not a month: 2024-1");

  EXPECT_TRUE(story_save("2024-11", "new words"));
  EXPECT_EQ(life_clue(" era-12 ", "  at the lake ").error().display(), "the daemon refused");
  EXPECT_EQ(life_clue("era-12", "   ").error().display(), "Nothing to add");
  std::lock_guard lock(lock_);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0], R"(/life/months/2024-11 {"body":"new words"})");
  EXPECT_EQ(sent_[1], R"(/life/pieces/clue {"period":"era-12","text":"at the lake"})");
}

TEST_F(StoryDaemonTest, AMonthWithoutEntryOrDaemon) {
  EXPECT_EQ(story_save("2024-11", "x").error().display(), "no daemon port file");
  auto month = fakes::as_json(story_month_reply("2024-11"));
  {
    fakes::ReplyCorpus corpus;
    corpus.add("story month, no daemon", month);
    corpus.expect_captured("life_story_alone");
  }
  ASSERT_TRUE(month);
  EXPECT_EQ(json::to_text(*month),
            R"({"body":null,"edited":false,"holds":null,"name":"November 2024","people_line":null,)"
            R"("period":"2024-11","text":null,"title":null,"written":false})");
}

TEST_F(StoryDaemonTest, YearsAndOneYearsStory) {
  EXPECT_EQ(fakes::as_json(life_year_reply("19")).error().display(), "not a year: 19");
  EXPECT_EQ(fakes::as_json(life_year_reply("\xef\xbc\x92\xef\xbc\x90\xef\xbc\x91\xef\xbc\x99"))
                .error()
                .display()
                .substr(0, 12),
            "not a year: ");
  http::Router router;
  const models::YearsListing listing{
      .years = {
          {.summary = {.period = "2024"}, .months = {{.period = "2024-03", .has_entry = true}, {.period = "2024-13"}}},
          {.summary = {.period = "2023"}}}};
  EXPECT_TRUE(router.add(http::Method::get, "/life/years",
                         {[listing](http::Request&) { return http::Reply::json(codec::to_json_text(listing)); }}));
  EXPECT_TRUE(router.add(http::Method::get, "/life/years/:y", {[](http::Request& q) {
                           if (q.param("y") == "2018") return http::Reply::json(R"({"ok":false})", 404);
                           if (q.param("y") == "2020")
                             return http::Reply::json(codec::to_json_text(note_of("2020", "T", "", true)));
                           return http::Reply::json(codec::to_json_text(
                               note_of("2019", "Moving",
                                       "# 2019\n\nA year of moving.\n\n## Month by month\n- March\n\n"
                                       "## What stayed\nThe lake.",
                                       false, {}, "/v/2019.md")));
                         }}));
  testing::VaultDaemon daemon(vault_.root(), std::move(router));
  auto years = fakes::as_json(life_years_reply());
  {
    fakes::ReplyCorpus corpus;
    corpus.add("years", years);
    corpus.add("year 2019", fakes::as_json(life_year_reply("2019")));
    corpus.add("year 2020", fakes::as_json(life_year_reply("2020")));
    corpus.add("year 2018", fakes::as_json(life_year_reply("2018")));
    corpus.expect_captured("life_years");
  }
  ASSERT_TRUE(years) << years.error().display();
  // Each month gets its name; the rest is the daemon's.
  const auto& shown = years->find("years")->as_array();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].find("period")->as_string().view(), "2024");
  const auto& months = shown[0].find("months")->as_array();
  ASSERT_EQ(months.size(), 2u);
  EXPECT_EQ(months[0].find("name")->as_string().view(), "March");
  EXPECT_TRUE(months[0].find("has_entry")->as_bool());
  EXPECT_EQ(months[1].find("name")->as_string().view(), "2024-13");
  EXPECT_TRUE(shown[1].find("months")->as_array().empty());
  auto year = fakes::as_json(life_year_reply("2019"));
  ASSERT_TRUE(year) << year.error().display();
  EXPECT_EQ(
      json::to_text(*year),
      R"({"edited":false,"path":"/v/2019.md","period":"2019","text":"A year of moving.\n\n## What stayed\nThe lake.",)"
      R"("title":"Moving"})");
  EXPECT_EQ(json::to_text(*fakes::as_json(life_year_reply("2020"))),
            R"({"edited":true,"path":"","period":"2020","text":"","title":"T"})");
  EXPECT_EQ(json::to_text(*fakes::as_json(life_year_reply("2018"))), "null");
}

TEST(StoryErasTest, YearsAndSummaries) {
  const struct {
    models::EraCandidate era;
    std::string years, meta;
  } cases[] = {
      {{.date_start = "2019-04-02", .date_end = "2019-11-30", .photo_count = 1204, .top_people = {"Ana", "Rui", "Bo"}},
       "2019",
       "1,204 items \u00b7 with Ana, Rui"},
      {{.date_start = "2015-01-01", .date_end = "2019-01-01", .photo_count = 2, .top_places = {"Lisbon", "Porto"}},
       "2015\u20132019",
       "2 items \u00b7 Lisbon, Porto"},
      {{.photo_count = 18446744073709551615u}, "", "0 items"},
      {{.top_places = {"Lisbon"}, .top_people = {"Ana"}}, "", "0 items \u00b7 Lisbon \u00b7 with Ana"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(era_years_label(c.era), c.years) << c.meta;
    EXPECT_EQ(era_summary(c.era), c.meta) << c.meta;
  }
}

TEST_F(StoryDaemonTest, TheEraPickerShowsTheDaemonsCandidates) {
  std::string reply = codec::to_json_text(models::EraCandidates{
      .eras = {{.slug = "e", .name = "Lisbon", .date_start = "2020-01-01", .date_end = "2021-02-02"}}});
  http::Router router;
  EXPECT_TRUE(router.add(http::Method::get, "/life/era-candidates", {[this, &reply](http::Request&) {
                           std::lock_guard lock(lock_);
                           return http::Reply::json(reply);
                         }}));
  testing::VaultDaemon daemon(vault_.root(), std::move(router));
  auto picker = fakes::as_json(era_picker_reply());
  {
    fakes::ReplyCorpus corpus;
    corpus.add("eras", picker);
    corpus.expect_captured("life_eras");
  }
  ASSERT_TRUE(picker) << picker.error().display();
  EXPECT_EQ(json::to_text(*picker->find("eras")),
            R"([{"date_end":"2021-02-02","date_start":"2020-01-01","meta":"0 items","name":"Lisbon","photo_count":0,)"
            R"("slug":"e","top_people":[],"top_places":[],"years":"2020)"
            "\u2013"
            R"(2021"}])");
  EXPECT_EQ(picker->find("copy")->find("title")->as_string().view(), "Write a chapter");
  // A reply that is not the daemon's candidates is no picker.
  {
    std::lock_guard lock(lock_);
    reply = R"([{"slug":"e","date_start":"2020-01-01","date_end":"2021-02-02"}])";
  }
  EXPECT_TRUE(fakes::as_json(era_picker_reply())
                  .error()
                  .display()
                  .starts_with("the daemon's /life/era-candidates reply did not read"))
      << fakes::as_json(era_picker_reply()).error().display();
}

}  // namespace
}  // namespace qm::desktop
