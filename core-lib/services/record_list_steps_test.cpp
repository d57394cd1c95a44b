#include "core-lib/services/record_list_steps.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core-lib/utils/civil_days.h"
#include "platform/testing/scoped_env.h"

namespace qm::services {
namespace {

TEST(RecordListSteps, YearStatsAndTheirDominantPlace) {
  struct Case {
    std::uint64_t total;
    NameCounts places;
    std::optional<std::string> dominant;
  };
  const Case cases[] = {
      {10, {{"A", 4}, {"B", 3}}, "A"},
      {8, {{"A", 2}, {"B", 2}}, std::nullopt},   // two are not enough
      {20, {{"A", 4}}, std::nullopt},             // under a quarter
      {12, {{"A", 3}}, "A"},                      // exactly a quarter counts
  };
  for (const Case& c : cases) {
    std::map<std::uint32_t, NameCounts> places{{2020, c.places}};
    std::map<std::uint32_t, NameCounts> people{{2020, {{"Ann", 2}}}};
    const auto stats = collect_year_stats({2020}, {{2020, c.total}}, places, people);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].dominant_place, c.dominant) << c.total;
    EXPECT_EQ(stats[0].places, c.places);
    EXPECT_TRUE(places.empty() && people.empty()) << "the year's counts are taken out";
  }
  // A year missing from every map, in the order given.
  std::map<std::uint32_t, NameCounts> none;
  const auto stats = collect_year_stats({2022, 2019}, {{2019, 5}}, none, none);
  EXPECT_EQ(stats, (std::vector<YearStats>{{std::nullopt, {}, {}, 0, 2022}, {std::nullopt, {}, {}, 5, 2019}}));
}

TEST(RecordListSteps, OcrBatchSkipsAndStopsAtTheLimit) {
  std::vector<index::OcrCandidate> photos;
  for (int i = 0; i < 300; ++i) photos.push_back({"p" + std::to_string(i), "u" + std::to_string(i)});
  auto batch = take_ocr_batch(photos, {}, 250);
  ASSERT_EQ(batch.size(), 250u);
  EXPECT_EQ(batch.back().file_path, "p249");
  std::set<std::string> skip;
  for (int i = 0; i < 10; ++i) skip.insert("p" + std::to_string(i * 7));
  batch = take_ocr_batch(photos, skip, 250);
  ASSERT_EQ(batch.size(), 250u);
  EXPECT_EQ(batch.front().file_path, "p1");
  EXPECT_EQ(batch.back().file_path, "p259");
  EXPECT_TRUE(take_ocr_batch(photos, {}, 0).empty());
}

TEST(RecordListSteps, SetupCardAnsweredSince) {
  struct ZoneReset {
    ~ZoneReset() { tzset(); }  // after the environment is restored
  } reset;
  qm::testing::ScopedEnv env;
  env.set("TZ", "UTC");
  tzset();
  const LocalTime since{utils::days_from_civil(2025, 3, 1), 12 * 3600};
  const auto card = [](std::string status, std::string at) {
    return "---\nstatus: " + status + "\nanswered_at: " + at + "\n---\nbody\n";
  };
  struct Case {
    std::string stem;
    std::string text;
    bool counts;
  };
  const Case cases[] = {
      {"setting-up-not-finished", card("answered", "2025-03-01T12:00:00Z"), true},
      {"setting-up-not-finished", card("answered", "'  2025-03-01 13:00:00+01:00 '"), true},  // trimmed; same moment
      {"setting-up-not-finished", card("answered", "2025-03-01t12:30:00.5Z"), true},
      {"setting-up-not-finished", card("answered", "2025-03-01T11:59:59Z"), false},
      {"setting-up-not-finished", card("Answered", "2025-03-01T12:00:00Z"), false},
      {"setting-up-not-finished", card("answered", "2025-03-01T12:00:00"), false},  // no offset
      {"setting-up-not-finished", "---\nstatus: answered\n---\n", false},
      {"another-card", card("answered", "2025-03-01T12:00:00Z"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup_card_answered_since({{c.stem, c.text}}, since), c.counts) << c.text;
  EXPECT_TRUE(setup_card_answered_since({{"another-card", card("answered", "2025-03-02T00:00:00Z")},
                                         {"setting-up-not-finished", card("answered", "2025-03-02T00:00:00Z")}},
                                        since));
}

TEST(RecordListSteps, JoinSectionLines) {
  EXPECT_EQ(join_section_lines({{"Blank", {"", "  ", "\t"}},
                                {"Story", {"", "First line", "", "second", "", ""}},
                                {"Empty", {}},
                                {"Space", {"\u00a0x\u3000"}}}),
            (std::vector<std::pair<std::string, std::string>>{{"Story", "First line\n\nsecond"}, {"Space", "x"}}));
}

TEST(RecordListSteps, RunningCloseRunsOfOnePeriod) {
  const std::vector<models::RunSummary> runs = {
      {.period = "2025-03", .books = "home", .status = "running"},
      {.period = "2025-03", .books = "shop", .status = "Running"},
      {.period = "2025-03", .books = "farm", .status = std::nullopt},
      {.period = "2025-04", .books = "home", .status = "running"},
      {.period = "2025-03", .books = "cafe", .status = "running"},
  };
  const auto kept = keep_running_close_runs(runs, "2025-03");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].books, "home");
  EXPECT_EQ(kept[1].books, "cafe");
}

TEST(RecordListSteps, NamesFromFrontMatter) {
  EXPECT_EQ(names_from_front_matter({{"shop", "---\nname: The Shop\n---\nbody"},
                                     {"bare", "no front matter"},
                                     {"unnamed", "---\nrecord: map\n---\n"}}),
            (std::vector<std::pair<std::string, std::string>>{
                {"shop", "The Shop"}, {"bare", "bare"}, {"unnamed", "unnamed"}}));
}

TEST(RecordListSteps, WorkstreamNamesOfArea) {
  std::vector<models::WorkstreamSummary> w(4);
  w[0].name = "books", w[0].area = "home";
  w[1].name = "garden", w[1].area = "Home";
  w[2].name = "loose";
  w[3].name = "meals", w[3].area = "home";
  EXPECT_EQ(workstream_names_of_area(w, "home"), (std::vector<std::string>{"books", "meals"}));
  EXPECT_TRUE(workstream_names_of_area(w, "").empty());
}

}  // namespace
}  // namespace qm::services
