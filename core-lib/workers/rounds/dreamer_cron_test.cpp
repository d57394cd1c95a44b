#include "core-lib/workers/rounds/dreamer_cron.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/log_capture.h"
#include "core-lib/workers/rounds/pass_test_support.h"
#include "decisions/bills_check.h"

namespace qm::workers::rounds {
namespace {

using namespace std::chrono_literals;
using testing::local_instant;

TEST(SchedulerMemory, HoldOffLastsNineHundredWholeSeconds) {
  HoldOffMemory memory;
  const SteadyTime t0 = SteadyTime{} + 5h;
  EXPECT_FALSE(memory.attempted_recently("w1", t0));
  memory.remember_attempt("w1", t0);
  EXPECT_TRUE(memory.attempted_recently("w1", t0));
  EXPECT_TRUE(memory.attempted_recently("w1", t0 + 899s + 999ms));
  EXPECT_FALSE(memory.attempted_recently("w1", t0 + 900s));
  EXPECT_FALSE(memory.attempted_recently("w2", t0));
  // A new mark starts the 900 seconds again.
  memory.remember_attempt("w1", t0 + 800s);
  EXPECT_TRUE(memory.attempted_recently("w1", t0 + 1600s));
  EXPECT_FALSE(memory.attempted_recently("w1", t0 + 1700s));
}

TEST(SchedulerMemory, RepeatFreeLogWritesOnlyChangesPerPlace) {
  qm::testing::LogCapture log;
  RepeatFreeLog here;
  RepeatFreeLog there;
  for (const char* line : {"A", "A", "B", "A"}) here.log_if_changed(line);
  there.log_if_changed("A");
  EXPECT_EQ(log.at(log::Level::info), (std::vector<std::string>{"A", "B", "A", "A"}));
}

struct CronBench {
  testing::PassBench bench;
  std::optional<std::string> last_run_date;
  std::atomic<int> passes{0};
  std::vector<bool> hours;

  CronOptions options(int hour = 23) {
    CronOptions o;
    o.pass = bench.context();
    o.schedule_hour = hour;
    o.load_config = [this]() -> Result<models::AppConfig> {
      models::AppConfig config;
      config.last_claude_run_date = last_run_date;
      return config;
    };
    o.passes = [this](const PassContext&, bool schedule_hour) {
      hours.push_back(schedule_hour);
      ++passes;
    };
    return o;
  }
};

TEST(RoundScheduler, FirstTickComesAtOnceAfterTheStartLines) {
  qm::testing::LogCapture log;
  CronBench cron;
  {
    RoundScheduler scheduler(cron.options());
    scheduler.start();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (cron.passes.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    scheduler.stop();
  }
  EXPECT_EQ(cron.passes.load(), 1);  // the next tick is a minute away
  const auto info = log.at(log::Level::info);
  ASSERT_GE(info.size(), 3u);
  EXPECT_EQ(info[0], "Starting dreamer cron (narrative / detective / weekly / monthly)");
  EXPECT_EQ(info[1], "Claude path: claude");
  EXPECT_EQ(info[2], "Enabled: true  Schedule: 23:00");
}

TEST(RoundScheduler, StartLinesAndLastRunDate) {
  struct Case {
    std::optional<std::string> stored;
    int hour;
    std::vector<std::string> info_after_start;
  };
  const std::vector<Case> cases = {
      {"2026-03-06", 7, {"Enabled: true  Schedule: 07:00", "Dreamer cron loaded last run date: 2026-03-06"}},
      {"2026-13-01", 23, {"Enabled: true  Schedule: 23:00"}},
      {"soon", 23, {"Enabled: true  Schedule: 23:00"}},
      {"2026-02-30", 23, {"Enabled: true  Schedule: 23:00"}},
      {std::nullopt, 23, {"Enabled: true  Schedule: 23:00"}},
  };
  for (const Case& c : cases) {
    qm::testing::LogCapture log;
    CronBench cron;
    cron.last_run_date = c.stored;
    RoundScheduler scheduler(cron.options(c.hour));
    scheduler.prepare();
    const auto info = log.at(log::Level::info);
    EXPECT_EQ(std::vector<std::string>(info.begin() + 2, info.end()), c.info_after_start) << c.stored.value_or("-");
  }
}

TEST(RoundScheduler, UnreadableConfigurationLeavesNoLastRunDate) {
  qm::testing::LogCapture log;
  CronBench cron;
  auto options = cron.options();
  options.load_config = []() -> Result<models::AppConfig> { return fail("config.json is not JSON"); };
  RoundScheduler scheduler(std::move(options));
  scheduler.prepare();
  EXPECT_EQ(log.at(log::Level::warn),
            std::vector<std::string>{"Dreamer cron: failed to load config: config.json is not JSON"});
  EXPECT_FALSE(scheduler.last_run_day());
}

TEST(RoundScheduler, NightlyCheckOncePerDayAtTheScheduleHour) {
  const std::string kLine = "Dreamer cron: Quillmoor has no scheduled cadence";
  auto nightly_lines = [&](const qm::testing::LogCapture& log) {
    const auto debug = log.at(log::Level::debug);
    return std::count(debug.begin(), debug.end(), kLine);
  };
  {
    qm::testing::LogCapture log;
    CronBench cron;
    cron.last_run_date = "2026-03-06";
    cron.bench.at("2026-03-07 22:59:59");
    RoundScheduler scheduler(cron.options());
    scheduler.prepare();
    scheduler.tick();
    EXPECT_EQ(nightly_lines(log), 0);
    cron.bench.at("2026-03-07 23:00:00");
    scheduler.tick();
    cron.bench.at("2026-03-07 23:59:00");
    scheduler.tick();
    EXPECT_EQ(nightly_lines(log), 1);
    EXPECT_EQ(cron.hours, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(scheduler.last_run_day(), decisions::read_day("2026-03-07"));
  }
  {
    qm::testing::LogCapture log;
    CronBench cron;
    cron.last_run_date = "2026-03-07";
    cron.bench.at("2026-03-07 23:10:00");
    RoundScheduler scheduler(cron.options());
    scheduler.prepare();
    scheduler.tick();
    EXPECT_EQ(nightly_lines(log), 0);
    EXPECT_EQ(cron.passes.load(), 1);  // the passes still run
  }
}

TEST(RoundScheduler, NightlyCheckFollowsTheLocalClockAcrossADaylightSavingChange) {
  qm::testing::LogCapture log;
  CronBench cron;
  // Berlin moves to summer time on 2026-03-29 at 02:00: 23:00 is still 23:00.
  cron.bench.at("2026-03-29 23:00:30");
  RoundScheduler scheduler(cron.options());
  scheduler.prepare();
  scheduler.tick();
  EXPECT_EQ(scheduler.last_run_day(), decisions::read_day("2026-03-29"));
  cron.bench.now = local_instant("2026-03-29 23:00:30") - 1h;  // 22:00:30 local
  scheduler.tick();
  EXPECT_EQ(cron.hours, (std::vector<bool>{true, false}));
}

TEST(RoundScheduler, VaultOfAnotherEditionRunsNoPass) {
  struct Case {
    std::vector<std::string> folders;
    bool runs;
  };
  for (const Case& c : {Case{{".hearthly"}, false}, Case{{".hearthly", ".tallyfern"}, true}, Case{{}, true}}) {
    qm::testing::LogCapture log;
    CronBench cron;
    std::filesystem::remove_all(cron.bench.vault() / ".tallyfern");
    for (const std::string& f : c.folders) std::filesystem::create_directories(cron.bench.vault() / f);
    RoundScheduler scheduler(cron.options());
    scheduler.tick();
    EXPECT_EQ(cron.passes.load(), c.runs ? 1 : 0);
    if (!c.runs) {
      EXPECT_EQ(log.at(log::Level::debug),
                std::vector<std::string>{"Dreamer cron: " + cron.bench.vault().string() +
                                         " is Hearthly's folder; its own app runs the work there"});
    }
  }
}

TEST(RoundScheduler, DisabledOrStoppedWorkersSkipTheTick) {
  qm::testing::LogCapture log;
  CronBench cron;
  auto options = cron.options();
  options.enabled = false;
  RoundScheduler off(std::move(options));
  off.tick();
  EXPECT_EQ(log.at(log::Level::debug), std::vector<std::string>{"Dreamer cron disabled, skipping"});
  auto gated = cron.options();
  gated.gate = std::make_shared<WorkerGate>();
  gated.gate->set_open(false);
  RoundScheduler stopped(gated);
  stopped.tick();
  EXPECT_EQ(cron.passes.load(), 0);
  gated.gate->set_open(true);
  stopped.tick();
  EXPECT_EQ(cron.passes.load(), 1);
}

TEST(RoundScheduler, OverrunTicksComeDueAtOnce) {
  CronBench cron;
  auto options = cron.options();
  options.period = 500ms;
  std::atomic<int> ticks{0};
  std::vector<std::chrono::steady_clock::time_point> at;
  options.passes = [&](const PassContext&, bool) {
    at.push_back(std::chrono::steady_clock::now());
    // The first tick overruns three periods.
    if (ticks.fetch_add(1) == 0) std::this_thread::sleep_for(1600ms);
  };
  RoundScheduler scheduler(std::move(options));
  scheduler.start();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (ticks.load() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  scheduler.stop();
  ASSERT_GE(at.size(), 4u);
  // Ticks 2 to 4 were already due when the first ended: they follow at once.
  // (Without catching up the fourth would come 1.5 s later still.)
  EXPECT_LT(at[3] - at[0], 2400ms);
}

}  // namespace
}  // namespace qm::workers::rounds
