#include "core-lib/workers/resource_monitor.h"

#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "platform/system.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

std::string slurp_monitor_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ResourceMonitor, SelectionAndLabels) {
  EXPECT_TRUE(in_program_folder("/opt/App/bin/vudu", "/opt/App"));
  EXPECT_TRUE(in_program_folder("/opt/app/vudu", "/opt/App"));
  EXPECT_FALSE(in_program_folder("/opt/App2/vudu", "/opt/App"));
  EXPECT_FALSE(in_program_folder("/opt/App", "/opt/App"));
  EXPECT_EQ(process_label("/opt/App/quillmoor_daemon", {"quillmoor_daemon", "daemon"}, true), "daemon");
  EXPECT_EQ(process_label("/opt/App/quillmoor_daemon", {"quillmoor_daemon", "mcp-server"}, false), "mcp-server");
  EXPECT_EQ(process_label("/opt/App/vudu", {"vudu", "serve", "--port", "1"}, false), "vudu");
  EXPECT_EQ(process_label("/opt/App/bin/node.bin", {"node.bin", "x.js"}, false), "node");
}

TEST(ResourceMonitor, SamplesTheDaemonItself) {
  auto samples = sample_processes();
  auto self = std::find_if(samples.begin(), samples.end(),
                           [](const ProcessSample& s) { return s.pid == platform::current_process_id(); });
  ASSERT_NE(self, samples.end());
  EXPECT_EQ(self->proc, "daemon");
  EXPECT_GT(self->rss_mb, 0u);
  EXPECT_EQ(utc_timestamp_now().size(), 20u);
}

// GET /resources/history answers the history as a JSON value: keys in byte
// order, and a processor figure that is not a number written as null.
TEST(ResourceMonitor, HistoryReplyHasSortedKeysAndNullForAnUndefinedFigure) {
  ResourceHistory history;
  history.series.push_back({"daemon",
                            {{60, 100, 80, std::numeric_limits<double>::quiet_NaN()},
                             {120, 100, 80, std::numeric_limits<double>::infinity()},
                             {180, 100, 80, 12.5}}});
  history.swap.push_back({60, 7});
  EXPECT_EQ(json::to_text(codec::to_json_value(history)),
            R"({"interval_secs":60,"series":[{"points":[{"cpu_pct":null,"footprint_mb":80,"rss_mb":100,"t":60},)"
            R"({"cpu_pct":null,"footprint_mb":80,"rss_mb":100,"t":120},)"
            R"({"cpu_pct":12.5,"footprint_mb":80,"rss_mb":100,"t":180}],"proc":"daemon"}],"swap":[{"mb":7,"t":60}]})");
}

TEST(ResourceMonitor, AppendsRotatesAndReadsBack) {
  qm::testing::TempDir dir;
  const auto log = dir.path() / "logs" / "resources.log";
  std::vector<ProcessSample> pass1{{"daemon", 100, 80, 0, 10, 7}, {"vudu", 500, 400, 0, 100, 9}};
  std::vector<ProcessSample> pass2{{"daemon", 110, 90, 12.5, 16, 7}, {"vudu", 500, 400, 140.25, 220, 9}};
  ASSERT_TRUE(append_resource_samples(log, "2025-03-01T10:00:00Z", pass1, 1234));
  ASSERT_TRUE(append_resource_samples(log, "2025-03-01T10:01:00Z", pass2, std::nullopt));
  const std::string text = slurp_monitor_file(log);
  EXPECT_EQ(text,
            "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs\n"
            "2025-03-01T10:00:00Z,daemon,7,100,80,0.0,10\n"
            "2025-03-01T10:00:00Z,vudu,9,500,400,0.0,100\n"
            "2025-03-01T10:00:00Z,swap,,1234,,,\n"
            "2025-03-01T10:01:00Z,daemon,7,110,90,12.5,16\n"
            "2025-03-01T10:01:00Z,vudu,9,500,400,140.2,220\n");
  auto history = read_resource_history_text(text + "2025-03-01T10:02:00Z,vudu,11,50,0.0,230\n" + "garbage,line\n", 240);
  EXPECT_EQ(codec::to_json_text(history),
            R"({"interval_secs":60,"series":[{"proc":"daemon","points":[{"t":1740823200,"rss_mb":100,)"
            R"("footprint_mb":80,"cpu_pct":0.0},{"t":1740823260,"rss_mb":110,"footprint_mb":90,"cpu_pct":10.0}]},)"
            R"({"proc":"vudu","points":[{"t":1740823200,"rss_mb":500,"footprint_mb":400,"cpu_pct":0.0},)"
            R"({"t":1740823260,"rss_mb":500,"footprint_mb":400,"cpu_pct":200.0},{"t":1740823320,"rss_mb":50,)"
            R"("footprint_mb":50,"cpu_pct":0.0}]}],"swap":[{"t":1740823200,"mb":1234}]})");

  // At 8 MiB + 1 byte the file moves aside and the new one starts with the header.
  std::filesystem::resize_file(log, kResourceRotateBytes - 1);
  ASSERT_TRUE(append_resource_samples(log, "2025-03-01T10:03:00Z", {}, std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs" / "resources.log.old"));
  std::filesystem::resize_file(log, kResourceRotateBytes);
  ASSERT_TRUE(append_resource_samples(log, "2025-03-01T10:04:00Z", {}, std::nullopt));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "logs" / "resources.log.old"));
  EXPECT_EQ(slurp_monitor_file(log), "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs\n");
  // The samples name the person's processes: the log and its folder are private.
  EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(log.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace qm::workers
