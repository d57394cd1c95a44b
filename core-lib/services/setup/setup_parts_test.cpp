#include "core-lib/services/setup/setup_parts.h"

#include <gtest/gtest.h>

#include "core-lib/services/maps/wakeups.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

TEST(RegularTimes, WorkstreamWakeupIsOfItsCadenceAndExactName) {
  qm::testing::TempDir dir;
  EXPECT_FALSE(has_workstream_wakeup(dir.path(), "books"));
  auto book = [&](std::string id, std::string cadence, std::string map) {
    models::Wakeup w;
    w.id = std::move(id);
    w.at = "2026-11-09T08:00";
    w.cadence = std::move(cadence);
    w.map = std::move(map);
    w.instruction = "x";
    w.created_at = "2026-11-01T08:00";
    ASSERT_TRUE(write_wakeup(dir.path(), w));
  };
  book("a", "workstream", "Books");
  book("b", "growth-round", "books");
  EXPECT_FALSE(has_workstream_wakeup(dir.path(), "books"));
  book("c", "workstream", "books");
  EXPECT_TRUE(has_workstream_wakeup(dir.path(), "books"));
}

}  // namespace
}  // namespace qm::services
