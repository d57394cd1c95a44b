#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop-app/spoken/progress_relay.h"

namespace qm::desktop {
namespace {

ProgressEntry table_entry(std::string path, std::string status) {
  ProgressEntry entry;
  entry.file_path = std::move(path);
  entry.status = std::move(status);
  return entry;
}

// The table is the process's own: its damaged lock is tried in a child
// process, so the other tests keep a sound one.
TEST(ProgressTableDeathTest, ADamagedLockDropsTheRelaysRecordsAndReadsAsEmpty) {
  EXPECT_EXIT(
      {
        store_progress_entry(table_entry("/kept.m4a", "queued"));
        const bool kept = progress_entry_of("/kept.m4a").has_value();
        progress_table().damage_for_test();
        store_progress_entry(table_entry("/new.m4a", "done"));
        const bool empty = !progress_entry_of("/kept.m4a") && !progress_entry_of("/new.m4a");
        std::_Exit(kept && empty && lock_progress_table()->count("/new.m4a") == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qm::desktop
