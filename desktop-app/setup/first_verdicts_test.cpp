#include "desktop-app/setup/first_verdicts.h"
#include "desktop-app/books/period_opening.h"

#include <gtest/gtest.h>

#include "desktop-app/areas/areas_screen.h"

#include <fstream>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

const json::Value& member_of(const json::Value& v, std::string_view key) { return *v.find(key); }
const json::Value& item_of(const json::Value& v, std::size_t i) { return v.as_array()[i]; }

TEST(FirstVerdicts, RelativeAgeUsesTheCalendarsAverageMonthAndYear) {
  struct Case {
    std::int64_t secs, n;
    std::string_view unit;
  };
  const Case cases[] = {{-5, 0, "second"},      {59, 59, "second"},      {60, 1, "minute"},
                        {3'600, 1, "hour"},     {86'400, 1, "day"},      {604'800, 1, "week"},
                        {2'629'745, 4, "week"}, {2'629'746, 1, "month"}, {35 * 86'400, 1, "month"},
                        {31'556'952, 1, "year"}};
  for (const Case& c : cases) {
    const RelativeAge age = relative_age_of(c.secs);
    EXPECT_EQ(age.n, c.n) << c.secs;
    EXPECT_EQ(age.unit, c.unit) << c.secs;
  }
}

TEST(FirstVerdicts, ClipWaitByStatusAndTime) {
  struct Case {
    std::string_view status;
    std::uint64_t elapsed;
    bool transcript;
    std::string_view action;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {" processing ", 39, false, "keep", "Reading it back…"},
      {"pending", 40, false, "keep", "Reading it back — on this machine that can take a few minutes."},
      {"processing", 2'701, false, "stop",
       "It is still filed and still queued, but I have stopped watching. The clip is kept."},
      {"done", 0, false, "stop", "I didn't catch any words in that. The clip is kept."},
      {"", 0, false, "stop", "The transcript came back in a state I don't recognise (no status). The clip is kept."},
      {"odd", 0, false, "stop", "The transcript came back in a state I don't recognise (odd). The clip is kept."},
      {"failed", 0, true, "show", std::nullopt},
  };
  for (const Case& c : cases) {
    const ClipWait w = clip_wait_of(c.status, c.elapsed, c.transcript);
    EXPECT_EQ(w.action, c.action) << c.status;
    EXPECT_EQ(w.line, c.line) << c.status;
  }
}

TEST(FirstVerdicts, AStalledDownloadNeedsFourEqualSamplesAboveZero) {
  EXPECT_FALSE(voice_model_stall_line({5, 5, 5}));
  EXPECT_FALSE(voice_model_stall_line({0, 0, 0, 0}));
  EXPECT_FALSE(voice_model_stall_line({5, 5, 5, 6}));
  EXPECT_EQ(voice_model_stall_line({1, 412'000'000, 412'000'000, 412'000'000, 412'000'000}),
            "The voice model download has stopped at 0.4 GB and is not moving. Reach for the microphone again to "
            "pick it up where it left off.");
}

TEST(FirstVerdicts, OpeningPeriodPrefersTheChosenThenTheOpenThenTheLatest) {
  using R = models::RunSummary;
  const std::vector<R> open_and_later_closed = {{.period = "2024-01", .status = "running", .updated_at = "2024-02-01"},
                                                {.period = "2024-02", .status = "done", .updated_at = "2024-03-01"}};
  EXPECT_EQ(opening_period_of(open_and_later_closed, "  2024-02 ", "x").period, "2024-02");
  EXPECT_EQ(opening_period_of(open_and_later_closed, std::nullopt, "x").period, "2024-01");
  EXPECT_EQ(opening_period_of(open_and_later_closed, "2023-12", "x").period, "2024-01");
  const std::vector<R> closed_same_time = {{.period = "2024-03", .status = "done", .updated_at = "t"},
                                           {.period = "2024-04", .status = "done", .updated_at = "t"}};
  EXPECT_EQ(opening_period_of(closed_same_time, std::nullopt, "x").period, "2024-04");
  const OpeningPeriod none = opening_period_of({}, "2024-01", " 2025-01 ");
  EXPECT_EQ(none.period, " 2025-01 ");
  EXPECT_FALSE(none.established);
}

TEST(FirstVerdicts, TheNextYearOfAStrip) {
  EXPECT_EQ(year_next_of({2021}, 2021), 2021);
  EXPECT_EQ(year_next_of({}, std::nullopt), std::nullopt);
  EXPECT_EQ(year_next_of({2021, 2022}, std::nullopt), 2021);
  EXPECT_EQ(year_next_of({2021, 2022}, 1999), 2021);
  EXPECT_EQ(year_next_of({2021, 2022}, 2021), 2022);
  EXPECT_EQ(year_next_of({2021, 2022}, 2022), std::nullopt);
}

TEST(AreasScreen, TheListNameChoosesTheVariant) {
  struct Case {
    std::string_view name;
    std::string_view first_part;
    std::size_t things, ticked;
  };
  const Case cases[] = {{"Work", "biz-streams", 10, 10},
                        {" BUSINESS ", "biz-streams", 10, 10},
                        {"company", "biz-streams", 10, 10},
                        {"Team", "team-meetings", 6, 4},
                        {"project", "team-meetings", 6, 4},
                        {"workstream", "money", 28, 1},
                        {"", "money", 28, 1},
                        {"life", "money", 28, 1}};
  for (const Case& c : cases) {
    const json::Value reply = fakes::as_json(areas_list_record(c.name));
    EXPECT_EQ(member_of(item_of(member_of(reply, "parts"), 0), "id").as_string().view(), c.first_part) << c.name;
    EXPECT_EQ(member_of(reply, "things").as_array().size(), c.things) << c.name;
    EXPECT_EQ(member_of(reply, "ticked").as_array().size(), c.ticked) << c.name;
    EXPECT_EQ(member_of(reply, "rhythms").as_array().size(), 6u);
    EXPECT_EQ(reply.find("for_life"), nullptr);
    EXPECT_EQ(reply.find("work"), nullptr);
  }
  const json::Value life = fakes::as_json(areas_list_record("life"));
  EXPECT_EQ(item_of(member_of(life, "ticked"), 0).as_string().view(), "better-world");
  const json::Value& timesheet = item_of(member_of(life, "things"), 4);
  EXPECT_TRUE(member_of(timesheet, "app").is_null());
  EXPECT_EQ(timesheet.find("ticked"), nullptr);
  EXPECT_TRUE(member_of(item_of(member_of(life, "things"), 2), "detail").is_null());
}

TEST(AreasScreen, TheSetsRouteAndTheDesktopsAdditions) {
  const std::pair<std::optional<std::string>, std::string> routes[] = {
      {" rovu_co ", "?set=rovu_co"}, {"rovu co", ""}, {"acmé", ""}, {"", ""}, {std::nullopt, ""}};
  for (const auto& [set, route] : routes) EXPECT_EQ(areas_query(set), route) << set.value_or("null");
  EXPECT_EQ(edition_from_slug("Hearthly"), std::nullopt);
  EXPECT_EQ(edition_from_slug("hearthly"), base::Edition::Hearthly);

  auto screen = codec::to_json_value(complete_areas_screen(
      json::parse(R"({"needs_you":[{"slug":"a","suggested_actions":["Yes => yes, please",7,"No"]},{"slug":"b"},3],)"
                  R"("handed_to":[{"app":"hearthly","waiting":3},{"app":"nope","waiting":null},{"waiting":2.5}]})")
          .value(),
      base::Edition::Hearthly, decisions::locale_chain("en")));
  EXPECT_EQ(json::to_text(*screen.find("needs_you")),
            R"([{"slug":"a","suggested_actions":["Yes","No"],"suggested_answers":["yes, please","No"]},)"
            R"({"slug":"b","suggested_actions":[],"suggested_answers":[]},3])");
  const auto& handed = screen.find("handed_to")->as_array();
  EXPECT_FALSE(handed[0].find("installed")->as_bool());  // the own edition
  EXPECT_EQ(handed[0].find("waiting_words")->as_string().view(), "3 waiting");
  EXPECT_TRUE(handed[1].find("waiting_words")->is_null());
  EXPECT_TRUE(handed[2].find("waiting_words")->is_null());

  const fs::path root = fs::temp_directory_path() / ("qm-apps-" + std::to_string(::getpid()));
  fs::create_directories(root / "Pennyrook" / "Pennyrook");  // a folder of that name does not count
  EXPECT_EQ(find_edition_app(base::Edition::Pennyrook, {root}), std::nullopt);
  fs::create_directories(root / "Lurewell");
  std::ofstream(root / "Lurewell" / "Lurewell") << "";
  EXPECT_EQ(find_edition_app(base::Edition::Lurewell, {root / "missing", root}), root / "Lurewell" / "Lurewell");
  fs::remove_all(root);
}

}  // namespace
}  // namespace qm::desktop
