#include "core-lib/services/initial_breadcrumb_sync.h"

#include <gtest/gtest.h>

#include "core-lib/utils/testing/log_capture.h"

namespace qm::services {
namespace {

TEST(InitialBreadcrumbSync, OneErrorLineNamingTheSourceOnFailure) {
  qm::testing::LogCapture logs;
  std::string asked;
  initial_breadcrumb_sync("garmin-1", [&](std::string_view id) -> Result<void> {
    asked = id;
    return fail(Error("fetch", Error("401 Unauthorized")));
  });
  EXPECT_EQ(asked, "garmin-1");
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::error);
  EXPECT_EQ(lines[0].message, "Initial breadcrumb sync for new source garmin-1 failed: fetch: 401 Unauthorized");

  initial_breadcrumb_sync("ok", [](std::string_view) -> Result<void> { return {}; });
  EXPECT_EQ(logs.lines().size(), 1u);
}

}  // namespace
}  // namespace qm::services
