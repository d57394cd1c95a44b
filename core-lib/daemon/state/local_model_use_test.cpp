#include "core-lib/daemon/state/local_model_use.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qm::daemon {
namespace {

TEST(LocalModelUse, AUseAfterADaemonUnloadClearsTheFlagOnce) {
  LocalModelUse use;
  EXPECT_FALSE(last_local_model_unload(use));
  EXPECT_FALSE(set_value_clear_flag(use, 100));

  record_local_model_unload(use, 200, "heavy import");
  EXPECT_TRUE(local_model_unloaded_by_daemon(use));
  auto note = last_local_model_unload(use);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->at_secs, 200u);
  EXPECT_EQ(note->reason, "heavy import");

  EXPECT_TRUE(set_value_clear_flag(use, 300));
  EXPECT_FALSE(set_value_clear_flag(use, 301));
  EXPECT_FALSE(local_model_unloaded_by_daemon(use));
  EXPECT_EQ(last_local_model_unload(use)->reason, "heavy import");  // the note stays
}

TEST(LocalModelUse, IdleAndHeldSecondsNeverGoBelowZero) {
  LocalModelUse use;
  set_value_clear_flag(use, 1000);
  use.held_until.store(1500);
  EXPECT_EQ(local_model_idle_secs(use, 1060), 60u);
  EXPECT_EQ(local_model_idle_secs(use, 900), 0u);  // the clock went back
  EXPECT_EQ(local_model_held_secs(use, 1060), 440u);
  EXPECT_EQ(local_model_held_secs(use, 2000), 0u);  // the hold is over
  use.held_until.store(0);
  EXPECT_EQ(local_model_held_secs(use, 0), 0u);
}

TEST(LocalModelUse, OnlyOneOfManyConcurrentUsesSeesTheUnload) {
  LocalModelUse use;
  record_local_model_unload(use, 1, "idle");
  std::atomic<int> saw{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { saw += set_value_clear_flag(use, 10 + static_cast<std::uint64_t>(i)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(saw.load(), 1);
}

}  // namespace
}  // namespace qm::daemon
