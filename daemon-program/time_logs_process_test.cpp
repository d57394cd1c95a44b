// Time logs with the real daemon on a temporary vault: a time-log note
// written or edited while it runs is parsed into its data file, its entries
// reach the index, the time-tracking rollups of its day, week and month
// change, and the stream on /progress says so.
#include "daemon-program/daemon_process_fixture.h"

#include "core-lib/services/registry_index/time_entries.h"

namespace daemon_process {
namespace {

class TimeLogsInTheDaemon : public OnboardedVault {
 protected:
  fs::path notes() const { return vault() / "Notes"; }
  void write_log(const std::string& text) {
    fs::create_directories(notes() / "time-logs");
    std::ofstream(notes() / "time-logs" / "work.md", std::ios::trunc) << text;
  }
  std::int64_t time_entries() const {
    auto file = index_file();
    if (!file) return -1;
    auto index = qm::index::open_registry_index_at(vault() / "Registry", *file);
    if (!index) return -1;
    return qm::index::count_time_entry_rows(**index).value_or(-1);
  }
  std::uint16_t port() const {
    auto file = port_file();
    return file ? static_cast<std::uint16_t>(std::stoi(slurp(*file))) : 0;
  }
};

TEST_F(TimeLogsInTheDaemon, NotesWrittenWhileRunningReachTheIndexAndTheStream) {
  qm::models::AppConfig config = onboarded_config(vault());
  config.features = qm::models::AppFeatures{};
  config.features->capture_time_logs = true;
  config.features->time_reporting = true;
  std::ofstream(vault() / ".tallyfern" / "config.json", std::ios::trunc)
      << qm::codec::to_json_text(config, qm::json::Layout::pretty);
  fs::create_directories(vault() / "Registry" / "alice");
  write_log("start 2024-01-15 09:00\n09:45, first\n");
  fs::create_directories(notes() / "parsed-time-logs");

  std::vector<std::string> env = fast_;
  env.push_back("QM_TIME_ENTRIES_DELAY_MS=100");
  env.push_back("QM_TIME_ROLLUP_INTERVAL_MS=200");
  start({}, std::nullopt, env);
  ASSERT_TRUE(eventually([&] { return listening(0); })) << err(0);
  ASSERT_TRUE(eventually([&] {
    return has(0, "Watching time logs source directory") && has(0, "Watching parsed time logs directory");
  })) << err(0);
  const fs::path data = notes() / "parsed-time-logs" / "work" / "data.json";
  ASSERT_TRUE(eventually([&] { return fs::exists(data); })) << err(0);
  const fs::path rollups = notes() / "life" / "time-tracking-rollups";
  const fs::path day = rollups / "by-day" / "2024-01-15.csv";
  const fs::path week = rollups / "by-week" / "2024-W03.csv";
  const fs::path month = rollups / "by-month" / "2024-01.csv";
  ASSERT_TRUE(eventually([&] { return fs::exists(month); }, std::chrono::seconds(60))) << err(0);
  const std::string day_before = slurp(day), week_before = slurp(week), month_before = slurp(month);
  EXPECT_NE(day_before.find("2024-01-15,9,"), std::string::npos) << day_before;
  ASSERT_TRUE(eventually([&] { return port() != 0; }));
  OpenRequest progress(port(), "/progress");

  write_log("start 2024-01-15 09:00\n09:45, first\n10:30, second\n11:00, third\n");
  EXPECT_TRUE(eventually([&] { return slurp(data).find("third") != std::string::npos; }, std::chrono::seconds(60)))
      << err(0);
  EXPECT_TRUE(eventually([&] { return time_entries() == 3; }, std::chrono::seconds(60))) << err(0);
  EXPECT_TRUE(eventually([&] { return progress.saw("timeline-updated"); }, std::chrono::seconds(60)))
      << progress.read();
  EXPECT_TRUE(eventually([&] { return slurp(month) != month_before; }, std::chrono::seconds(60))) << err(0);
  EXPECT_NE(slurp(day), day_before);
  EXPECT_NE(slurp(week), week_before);
  EXPECT_NE(slurp(day).find("2024-01-15,10,"), std::string::npos) << slurp(day);
  EXPECT_TRUE(eventually([&] { return progress.saw("time-rollups-updated"); }, std::chrono::seconds(60)))
      << progress.read();

  // A note written into the parsed folder is announced once as new.
  fs::create_directories(notes() / "parsed-time-logs" / "work" / "data");
  std::ofstream(notes() / "parsed-time-logs" / "work" / "data" / "2024-01-15.md")
      << "---\ntype: time-data\ndate: 2024-01-15\nhour: 9\ntracked_mins: 45\n---\n";
  EXPECT_TRUE(eventually([&] {
    return has(0, "New time log: ") && has(0, "(type: \"time-data\", date: \"2024-01-15\", hour: 9,");
  })) << err(0);
  EXPECT_TRUE(eventually([&] { return progress.saw("time-logs-updated"); })) << progress.read();
}

}  // namespace
}  // namespace daemon_process
