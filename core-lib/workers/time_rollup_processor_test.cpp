#include "core-lib/workers/time_rollup_processor.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kData =
    R"({"metadata":{"sourceHash":"h","parseStatus":"OK"},"entries":[{"date":"2024-03-05","hours":1,)"
    R"("gmtTimestamp":"2024-03-05 10:00","client":"Rovu"}]})";

std::vector<std::string> events_of(runtime::EventReceiver& rx) {
  std::vector<std::string> out;
  for (auto r = rx.try_recv(); r.kind == runtime::Received<runtime::EventPtr>::item; r = rx.try_recv())
    out.push_back(runtime::event_json(**r.value));
  return out;
}

TEST(TimeRollupPass, BuildsWhenTheInventoryChangesAndOnlyThen) {
  qm::testing::TempDir vault;
  const fs::path data = vault.write("parsed-time-logs/work/data.json", std::string(kData));
  runtime::EventBus bus = runtime::new_event_bus();
  runtime::EventReceiver rx = bus.subscribe();
  runtime::EventEmitter emitter(bus);
  testing::LogCapture log;
  TimeRollupState state;

  time_rollup_pass(state, vault.path(), &emitter);  // first pass builds
  EXPECT_EQ(events_of(rx), std::vector<std::string>{R"({"event":"time-rollups-updated","payload":9})"});
  time_rollup_pass(state, vault.path(), &emitter);  // idle
  EXPECT_TRUE(events_of(rx).empty());

  // A touched file (same bytes) runs the builder, which writes nothing; a
  // file in a "data" folder changes nothing.
  fs::last_write_time(data, fs::last_write_time(data) + std::chrono::seconds(5));
  vault.write("parsed-time-logs/work/data/data.json", "{}");
  time_rollup_pass(state, vault.path(), &emitter);
  time_rollup_pass(state, vault.path(), &emitter);
  EXPECT_TRUE(events_of(rx).empty());

  // A restarted worker checks every file once, publishing nothing.
  TimeRollupState restarted;
  time_rollup_pass(restarted, vault.path(), &emitter);
  EXPECT_TRUE(events_of(rx).empty());

  // An unwritable rollups folder fails every pass until a build succeeds.
  std::string changed(kData);
  changed.append("  ");
  vault.write("parsed-time-logs/work/data.json", changed);
  fs::remove_all(vault / "life/time-tracking-rollups/by-week");
  vault.write("life/time-tracking-rollups/by-week", "blocked");
  time_rollup_pass(state, vault.path(), &emitter);
  time_rollup_pass(state, vault.path(), &emitter);
  fs::remove(vault / "life/time-tracking-rollups/by-week");
  time_rollup_pass(state, vault.path(), &emitter);
  EXPECT_EQ(events_of(rx), std::vector<std::string>{R"({"event":"time-rollups-updated","payload":1})"});

  std::vector<std::string> lines;
  for (const auto& l : log.lines())
    if (l.target == time_logs::kRollupLogTarget) lines.push_back(l.message);
  const std::vector<std::string> expected = {
      "Time Rollup Processor: Scanning for data.json files...",
      "Found 1 hourly data entries from data.json files",
      "Time Rollup Processor: wrote 9 of 9 rollup files (0 unchanged)",
      "Time Rollup Processor: Scanning for data.json files...",
      "Time Rollup Processor: unchanged (1 time logs) \xe2\x80\x94 nothing to regenerate",
      "Time Rollup Processor: Scanning for data.json files...",
      "Found 1 hourly data entries from data.json files",
      "Time Rollup Processor: inputs changed, 9 rollup files unchanged",
      "Time Rollup Processor: Scanning for data.json files...",
      "Time Rollup Processor: Scanning for data.json files...",
      "Found 1 hourly data entries from data.json files",
      "Time Rollup Processor: 9 rollup files verified, all current",
  };
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
  const auto errors = log.at(log::Level::error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].find("Time Rollup Processor error: "), 0u);
}

}  // namespace
}  // namespace qm::workers
