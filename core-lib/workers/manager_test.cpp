#include "core-lib/workers/manager.h"

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"

namespace qm::workers {
namespace {

TEST(WorkerManager, NamesOutsideTheTableLogTheErrorAndStartNothing) {
  const std::string_view names[] = {"Media_watcher", "media_watcher ", "gpu_scheduler", ""};
  for (std::string_view name : names) {
    testing::LogCapture log;
    EXPECT_FALSE(start_worker(name, WorkerContext{})) << name;
    EXPECT_EQ(log.at(log::Level::error), std::vector<std::string>{"Unknown worker name: " + std::string(name)}) << name;
  }
}

TEST(WorkerManager, NamesWhoseWorkRunsElsewhereAndUnbuiltWorkersStartNothingSilently) {
  const std::string_view names[] = {"whisper_processor", "vlm_processor"};
  for (std::string_view name : names) {
    testing::LogCapture log;
    EXPECT_FALSE(start_worker(name, WorkerContext{})) << name;
    EXPECT_TRUE(log.lines().empty()) << name;
    EXPECT_TRUE(worker_runs_elsewhere(name));
  }
  for (const WorkerEntry& entry : worker_table()) {
    if (entry.start != nullptr) continue;
    testing::LogCapture log;
    EXPECT_FALSE(start_worker(entry.name, WorkerContext{})) << entry.name;
    EXPECT_FALSE(worker_is_built(entry.name));
    EXPECT_TRUE(log.lines().empty()) << entry.name;
  }
  EXPECT_EQ(worker_table().size(), 17u);
  EXPECT_TRUE(worker_is_built("resource_monitor"));
  EXPECT_TRUE(worker_is_built("voice_watcher"));
  EXPECT_TRUE(worker_is_built("photo_watcher"));
}

}  // namespace
}  // namespace qm::workers
