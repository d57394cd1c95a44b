#include "core-lib/daemon/gpu_worker.h"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "core-lib/runtime/async.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::daemon {
namespace {

namespace asio = boost::asio;

TEST(GpuWorker, PublishesTheQueueAndKeepsTheThirtyNewestCompletions) {
  qm::testing::TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("TMPDIR", dir.path().string());
  env.set("XDG_DATA_HOME", (dir / "data").string());
  auto state = new_daemon_state();
  runtime::Runtime rt(1);
  auto gpu = std::make_shared<workers::GpuScheduler>();
  asio::co_spawn(rt.executor(), publish_gpu_scheduler(*state, gpu), asio::use_future).get();
  auto published = asio::co_spawn(
                       rt.executor(),
                       [state]() -> runtime::Task<std::shared_ptr<workers::GpuScheduler>> {
                         auto slot = co_await runtime::read(state->gpu_scheduler);
                         co_return *slot;
                       },
                       asio::use_future)
                       .get();
  EXPECT_EQ(published, gpu);
  for (int i = 0; i < 31; ++i) {
    models::GpuCompletion c;
    c.asset_path = std::to_string(i);
    c.outcome = i == 0 ? "failed" : "success";
    asio::co_spawn(rt.executor(), record_gpu_completion(*state, c), asio::use_future).get();
  }
  auto history = state->gpu_history.blocking_read();
  ASSERT_EQ(history->recent.size(), 30u);
  EXPECT_EQ(history->recent.front().asset_path, "30");
  EXPECT_EQ(history->recent.back().asset_path, "1");
  EXPECT_EQ(history->completed_total, 30u);
  EXPECT_EQ(history->failed_total, 1u);
  rt.stop();
}

}  // namespace
}  // namespace qm::daemon
