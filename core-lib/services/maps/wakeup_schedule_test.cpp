#include "core-lib/services/maps/wakeup_schedule.h"

#include <fstream>

#include <gtest/gtest.h>

#include "core-lib/services/maps/wakeups.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using base::Edition;
using models::Repeat;

LocalTime at(std::string_view minute, int seconds = 0) {
  LocalTime t = *parse_minute_time(minute);
  t.seconds += seconds;
  return t;
}

const WakeupChecks kTool{[](std::string_view c) { return c == "Map-Scan" || c == "growth-round" || c == "studio"; },
                         [](std::string_view m) { return m == "shop"; }};

WakeupRequest ask(std::string at_text, std::string repeat = "", std::string cadence = "",
                  std::optional<std::string> map = {}, std::string instruction = "Look again") {
  return {std::move(at_text), std::move(repeat),      std::move(cadence),
          std::move(map),     std::move(instruction), std::nullopt};
}

TEST(ScheduleWakeup, ChecksEachInputInTurnAndWritesNothingBefore) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  const LocalTime now = at("2026-11-01T08:00", 5);
  struct Case {
    WakeupRequest request;
    std::string error;
  };
  const std::vector<Case> refused = {
      {ask("2026-11-02 18:30"),
       "`at: 2026-11-02 18:30` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)"},
      {ask(" 2026-11-02T18:30:00"),
       "`at:  2026-11-02T18:30:00` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)"},
      {ask("tomorrow"), "`at: tomorrow` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)"},
      {ask("2026-02-30"),
       "`at: 2026-02-30` is not a local time like 2026-11-02T09:00 (or a date, which wakes at 09:00)"},
      {ask("2026-11-02", "fortnightly"), "`repeat: fortnightly` is once, daily, weekly or monthly"},
      {ask("2026-11-02", "", " standup "), "`cadence: standup` is not a round this app runs"},
      {ask("2026-11-02", "", "", "../x"), "no map `../x` in this vault"},
      {ask("2026-11-02", "", "", "a\\b"), "no map `a\\b` in this vault"},
      {ask("2026-11-02", "", "", ".hidden"), "no map `.hidden` in this vault"},
      {ask("2026-11-02", "", "", "cafe"), "no map `cafe` in this vault"},
      {ask("2026-11-02", "", "", std::nullopt, "   "),
       "a wake-up needs the words the round wakes up to: what to do, and why"},
      {ask("2026-11-02", "", "", std::nullopt, std::string(2001, 'x')),
       "the instruction is over 2000 characters: write the detail into the vault and say where"},
  };
  for (const Case& c : refused) {
    const auto booked = schedule_wakeup(vault, Edition::Tallyfern, c.request, now, kTool);
    ASSERT_FALSE(booked) << c.error;
    EXPECT_EQ(booked.error().message(), c.error);
  }
  EXPECT_FALSE(fs::exists(wakeups_folder(vault)));
  EXPECT_EQ(schedule_wakeup(vault, Edition::Hearthly, ask("2026-11-02"), now, kTool).error().message(),
            "this app has no round of its own: name the cadence");

  std::string long_letters;
  for (int i = 0; i < 2000; ++i) long_letters += "é";
  const auto first = schedule_wakeup(vault, Edition::Tallyfern,
                                     ask("2026-11-02", "Every Week", "", " shop ", long_letters), now, kTool);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->id, "w-20261101-080005-1");
  EXPECT_EQ(first->at, "2026-11-02T09:00");
  EXPECT_EQ(first->repeat, Repeat::weekly);
  EXPECT_EQ(first->cadence, "growth-round");
  EXPECT_EQ(first->map, "shop");
  EXPECT_EQ(first->created_at, "2026-11-01T08:00");
  const auto second =
      schedule_wakeup(vault, Edition::Tallyfern, ask(" 2026-11-02T18:30 ", "none", "Map-Scan"), now, kTool);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, "w-20261101-080005-2");
  EXPECT_EQ(second->at, "2026-11-02T18:30");
  EXPECT_EQ(second->cadence, "map-scan");
  EXPECT_EQ(read_wakeups(vault).size(), 2u);
}

TEST(KeepaliveWakeup, BooksTheNextSevenOClock) {
  qm::testing::TempDir tmp;
  const auto early = book_keepalive_wakeup(tmp.path(), "shop", at("2026-11-02T06:59", 59));
  ASSERT_TRUE(early) << early.error().message();
  EXPECT_EQ(early->at, "2026-11-02T07:00");
  const auto on_time = book_keepalive_wakeup(tmp.path(), "shop", at("2026-11-02T07:00"));
  ASSERT_TRUE(on_time);
  EXPECT_EQ(on_time->at, "2026-11-03T07:00");
  std::ifstream in(wakeup_file_path(tmp.path(), on_time->id));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\"reason\": \"no next step was given\",\n  \"auto\": true\n}"), std::string::npos) << text;
  EXPECT_EQ(on_time->created_by, "the app");
  EXPECT_EQ(on_time->cadence, "growth-round");
}

TEST(AdvanceWakeup, MovesRepeatsPastNowAndEndsOnceAndCancels) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path();
  auto book = [&](std::string at_text, std::string repeat) {
    return *schedule_wakeup(vault, Edition::Tallyfern, ask(std::move(at_text), std::move(repeat)),
                            at("2026-10-01T00:00"), kTool);
  };
  const models::Wakeup daily = book("2026-11-02T09:00", "daily");
  ASSERT_TRUE(advance_wakeup(vault, daily, at("2026-11-05T10:15")));
  auto list = read_wakeups(vault);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at, "2026-11-06T09:00");
  EXPECT_EQ(list[0].last_fired, "2026-11-05T10:15");
  ASSERT_TRUE(advance_wakeup(vault, daily, at("2026-11-02T09:00")));
  EXPECT_EQ(read_wakeups(vault)[0].at, "2026-11-03T09:00");
  // Years behind: one step past now, at once.
  ASSERT_TRUE(advance_wakeup(vault, daily, at("2031-05-07T08:00")));
  EXPECT_EQ(read_wakeups(vault)[0].at, "2031-05-07T09:00");
  ASSERT_TRUE(cancel_wakeup(vault, daily.id));

  const models::Wakeup monthly = book("2026-01-31T09:00", "monthly");
  ASSERT_TRUE(advance_wakeup(vault, monthly, at("2026-02-01T00:00")));
  const models::Wakeup moved = read_wakeups(vault)[0];
  EXPECT_EQ(moved.at, "2026-02-28T09:00");
  ASSERT_TRUE(advance_wakeup(vault, moved, at("2026-03-01T00:00")));
  EXPECT_EQ(read_wakeups(vault)[0].at, "2026-03-28T09:00");
  ASSERT_TRUE(cancel_wakeup(vault, monthly.id));

  const models::Wakeup once = book("2026-11-02T09:00", "");
  ASSERT_TRUE(advance_wakeup(vault, once, at("2026-11-02T09:01")));
  EXPECT_TRUE(read_wakeups(vault).empty());
  EXPECT_EQ(cancel_wakeup(vault, once.id).error().message(), "no wake-up `" + once.id + "` on this Mac");
}

TEST(WokenRounds, PromptsAndThePromisedStepsFile) {
  models::Wakeup w;
  w.id = "w-1";
  w.at = "2026-11-02T09:00";
  w.created_at = "2026-11-01T08:00";
  w.instruction = "Check the shop.";
  EXPECT_EQ(wakeup_prompt(w),
            "**You were woken by a scheduled wake-up** (`w-1`, set 2026-11-01T08:00, for 2026-11-02T09:00). Do this "
            "first:\n\nCheck the shop.");
  w.repeat = Repeat::monthly;
  w.created_by = "the person";
  EXPECT_EQ(wakeup_prompt(w),
            "**You were woken by a scheduled wake-up** (`w-1`, set 2026-11-01T08:00 by the person, for "
            "2026-11-02T09:00). It repeats monthly; `tool schedule_round action=cancel id=w-1` stops it. Do this "
            "first:\n\nCheck the shop.");
  const std::string head = promised_steps_prompt({});
  EXPECT_EQ(head.size(), 266u);
  EXPECT_EQ(promised_steps_prompt({{"parties/ann.md", "Ann", "send the offer", "2026-11-02"}}),
            head + "\n- Ann (due 2026-11-02): send the offer — `parties/ann.md`");

  qm::testing::TempDir tmp;
  EXPECT_TRUE(read_promised_steps(tmp.path()).empty());
  ASSERT_TRUE(write_promised_steps(tmp.path(), {"b|2026-11-03", "a|2026-11-02"}));
  std::ifstream in(promised_steps_path(tmp.path()));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), R"(["a|2026-11-02","b|2026-11-03"])");
  EXPECT_EQ(read_promised_steps(tmp.path()), (std::set<std::string>{"a|2026-11-02", "b|2026-11-03"}));
  std::ofstream(promised_steps_path(tmp.path())) << "{}";
  EXPECT_TRUE(read_promised_steps(tmp.path()).empty());
  EXPECT_TRUE(read_wakeups(tmp.path()).empty());
}

}  // namespace
}  // namespace qm::services
