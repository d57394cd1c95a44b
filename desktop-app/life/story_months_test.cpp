#include "desktop-app/life/story_months.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/testing/testing_vault_daemon.h"
#include "desktop-app/testing/english.h"

namespace qm::desktop {
namespace {

using fakes::kEnglish;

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
      {{{"2024-11", 5, 0, 0}, {"2024-12", 3, 0, 0}}, "2024-12"},     // too few: the greatest recent month
      {{{"2020-01", 9, 0, 0}, {"2021-05", 1, 0, 0}}, "2021-05"},     // none recent: the greatest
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
    EXPECT_TRUE(router.add(http::Method::get, "/life/months", {[months](http::Request&) { return http::Reply::json(months); }}));
    EXPECT_TRUE(router.add(http::Method::get, "/life/months/:key",
                           {[entry](http::Request&) { return http::Reply::json(entry); }}));
    for (auto [method, route] : {std::pair{http::Method::put, "/life/months/:key"}, {http::Method::post, "/life/pieces/clue"}}) {
      EXPECT_TRUE(router.add(method, route,
                             {[this](http::Request& q) {
                                std::lock_guard lock(lock_);
                                sent_.push_back(q.path + " " + q.body);
                                return http::Reply::json(R"({"ok":false})");
                              },
                              http::BodyUse::json}));
    }
    return std::make_unique<testing::VaultDaemon>(vault_.root(), std::move(router));
  }
  void index_rows(std::string_view sql) {
    auto index = index::open_registry_index_at(vault_.root() / "Registry", registry_index_path(vault_.root()));
    ASSERT_TRUE(index) << index.error().display();
    auto writer = utils::sqlite::Connection::open(registry_index_path(vault_.root()));
    ASSERT_TRUE(writer && writer->execute(sql));
  }
  fakes::ChosenVault vault_;
  std::mutex lock_;
  std::vector<std::string> sent_;
};

TEST_F(StoryDaemonTest, TheListMergesWrittenAndIndexedMonths) {
  auto nothing = story_list("2025-03");
  ASSERT_TRUE(nothing);
  EXPECT_EQ(json::to_text(*nothing), R"({"first_month":"2025-02","index":false,"months":[],"opening":null})");
  // Mid-month captures, so the local time zone keeps them in their month.
  index_rows(
      "INSERT INTO registry_items (file_path, item_type, captured_at) VALUES ('/a', 'photo', 1731672000), "
      "('/b', 'photo', 1744718400);");  // 2024-11-15, 2025-04-15
  auto daemon = start(
      R"({"months":[{"period":"2025-02","has_entry":true,"title":"Snow"},{"period":"2025-03","has_entry":true},)"
      R"({"period":"2024-10","has_entry":false,"title":7}]})",
      R"({"body":"# March\n\nWe moved.\n\n## From the archive\n- a","title":"Moving","edited":true,)"
      R"("people":[{"name":"Ana","role":"sister"},{"name":"Rui","role":""},{"role":"x"}]})");
  auto list = story_list("2025-03");
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(json::to_text(*list),
            R"({"first_month":"2024-11","index":true,"months":[)"
            R"({"name":"November 2024","period":"2024-11","title":null,"written":false},)"
            R"({"name":"February 2025","period":"2025-02","title":"Snow","written":true}],"opening":"2025-02"})");

  auto month = story_month("2024-11");
  ASSERT_TRUE(month) << month.error().display();
  EXPECT_EQ(json::to_text(*month),
            R"({"body":"# March\n\nWe moved.\n\n## From the archive\n- a","edited":true,"holds":"1 photo",)"
            R"("name":"November 2024","people_line":"Ana (sister), Rui","period":"2024-11","text":"We moved.",)"
            R"("title":"Moving","written":true})");
  EXPECT_EQ(story_month("2024-1").error().display(), "not a month: 2024-1");

  EXPECT_EQ(json::to_text(*story_save("2024-11", "new words")), "null");  // whatever the reply says
  EXPECT_EQ(life_clue(" era-12 ", "  at the lake ").error().display(), "the daemon refused");
  EXPECT_EQ(life_clue("era-12", "   ").error().display(), "Nothing to add");
  std::lock_guard lock(lock_);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[0], R"(/life/months/2024-11 {"body":"new words"})");
  EXPECT_EQ(sent_[1], R"(/life/pieces/clue {"period":"era-12","text":"at the lake"})");
}

TEST_F(StoryDaemonTest, AMonthWithoutEntryOrDaemon) {
  EXPECT_EQ(story_save("2024-11", "x").error().display(), "no daemon port file");
  auto month = story_month("2024-11");
  ASSERT_TRUE(month);
  EXPECT_EQ(json::to_text(*month),
            R"({"body":null,"edited":false,"holds":null,"name":"November 2024","people_line":null,)"
            R"("period":"2024-11","text":null,"title":null,"written":false})");
}

TEST_F(StoryDaemonTest, YearsAndOneYearsStory) {
  EXPECT_EQ(life_year("19").error().display(), "not a year: 19");
  EXPECT_EQ(life_year("\xef\xbc\x92\xef\xbc\x90\xef\xbc\x91\xef\xbc\x99").error().display().substr(0, 12), "not a year: ");
  http::Router router;
  EXPECT_TRUE(router.add(http::Method::get, "/life/years", {[](http::Request&) {
                           return http::Reply::json(
                               R"({"years":[{"year":2024,"months":[{"period":"2024-03","x":1},{"period":"2024-13"},{},null]},)"
                               R"({"year":2023}]})");
                         }}));
  EXPECT_TRUE(router.add(http::Method::get, "/life/years/:y", {[](http::Request& q) {
                           if (q.param("y") == "2018") return http::Reply::json(R"({"ok":false})", 404);
                           if (q.param("y") == "2020") return http::Reply::json(R"({"title":"T","edited":true})");
                           return http::Reply::json(
                               R"({"title":"Moving","path":"/v/2019.md","body":"# 2019\n\nA year of moving.\n\n)"
                               R"(## Month by month\n- March\n\n## What stayed\nThe lake."})");
                         }}));
  testing::VaultDaemon daemon(vault_.root(), std::move(router));
  auto years = life_years();
  ASSERT_TRUE(years) << years.error().display();
  EXPECT_EQ(json::to_text(*years),
            R"({"years":[{"months":[{"name":"March","period":"2024-03","x":1},{"name":"2024-13","period":"2024-13"},)"
            R"({"name":""},{"name":""}],"year":2024},{"year":2023}]})");
  auto year = life_year("2019");
  ASSERT_TRUE(year) << year.error().display();
  EXPECT_EQ(json::to_text(*year),
            R"({"edited":false,"path":"/v/2019.md","period":"2019","text":"A year of moving.\n\n## What stayed\nThe lake.",)"
            R"("title":"Moving"})");
  EXPECT_EQ(json::to_text(*life_year("2020")), R"({"edited":true,"path":null,"period":"2020","text":"","title":"T"})");
  EXPECT_EQ(json::to_text(*life_year("2018")), "null");
}

TEST(StoryErasTest, YearsAndSummaries) {
  const struct {
    std::string era, years, meta;
  } cases[] = {
      {R"({"date_start":"2019-04-02","date_end":"2019-11-30","photo_count":1204,"top_people":["Ana","Rui","Bo"]})",
       "2019", "1,204 items \u00b7 with Ana, Rui"},
      {R"({"date_start":"2015-01-01","date_end":"2019-01-01","top_places":["Lisbon",3,"Porto"],"photo_count":-2})",
       "2015\u20132019", "-2 items \u00b7 Lisbon, Porto"},
      {R"({"photo_count":18446744073709551615})", "", "0 items"},
      {R"({"photo_count":2.5,"top_places":[]})", "", "0 items"},
  };
  for (const auto& c : cases) {
    auto era = json::parse(c.era);
    ASSERT_TRUE(era) << c.era;
    EXPECT_EQ(era_years_label(*era), c.years) << c.era;
    EXPECT_EQ(era_summary(*era), c.meta) << c.era;
  }
}

TEST_F(StoryDaemonTest, TheEraPickerTakesABareList) {
  http::Router router;
  EXPECT_TRUE(router.add(http::Method::get, "/life/era-candidates", {[](http::Request&) {
                           return http::Reply::json(R"([{"slug":"e","date_start":"2020-01-01","date_end":"2021-02-02","meta":"x"},null,"odd"])");
                         }}));
  testing::VaultDaemon daemon(vault_.root(), std::move(router));
  auto picker = era_picker();
  ASSERT_TRUE(picker) << picker.error().display();
  EXPECT_EQ(json::to_text(*picker->find("eras")),
            R"([{"date_end":"2021-02-02","date_start":"2020-01-01","meta":"0 items","slug":"e","years":"2020)" "\u2013" R"(2021"},)"
            R"({"meta":"0 items","years":""},"odd"])");
  EXPECT_EQ(picker->find("copy")->find("title")->as_string().view(), "Write a chapter");
}

}  // namespace
}  // namespace qm::desktop
