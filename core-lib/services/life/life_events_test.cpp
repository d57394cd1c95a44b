#include "core-lib/services/life/life_events.h"

#include <gtest/gtest.h>

#include "core-lib/services/life/life_test_support.h"

#include <fstream>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::life {
namespace {
namespace fs = std::filesystem;

using life_testing::write;

TEST(MonthEvents, WhichMonthsAnEventBelongsTo) {
  qm::testing::TempDir dir;
  const fs::path vault = dir.path();
  const fs::path events = vault / "Notes/life/events";
  write(events / "2024/span.md",
        "---\ntitle: Trip\nstart: 2024-02-27\nend: 2024-03-02\nphotos: [a, 3, b]\n---\nBody\n");
  write(events / "2024/one.md", "---\nstart: 2024-03-05\n---\n");
  write(events / "2024/own.md", "---\nperiod: 2024-05\nstart: 2024-03-10\nstatus: drafted\n---\n");
  write(events / "2024/endonly.md", "---\nend: 2024-03-10\n---\n");
  write(events / "2024/EVENT.MD", "---\nstart: 2024-03-01\n---\n");
  write(events / "2024/plain.md", "no front matter\n");
  write(events / "undated.md", "---\nperiod: 2024-03\n---\n");
  auto names = [&](std::string_view month) {
    std::vector<std::string> out;
    for (const auto& e : list_month_events(vault, vault / "Notes", month)) out.push_back(e.title);
    return out;
  };
  EXPECT_EQ(names("2024-03"), (std::vector<std::string>{"undated", "Trip", "one", "own"}));
  EXPECT_EQ(names("2024-02"), (std::vector<std::string>{"Trip"}));
  EXPECT_EQ(names("2024-05"), (std::vector<std::string>{"own"}));
  EXPECT_TRUE(names("2024-04").empty());
  auto trip = list_month_events(vault, vault / "Notes", "2024-02").at(0);
  EXPECT_EQ(trip.path, "Notes/life/events/2024/span.md");
  EXPECT_EQ(trip.photos, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(trip.status, "outline");
  EXPECT_EQ(trip.body, "Body\n");
  EXPECT_EQ(json::to_text(codec::to_json_value(trip)),
            R"({"body":"Body\n","end":"2024-03-02","path":"Notes/life/events/2024/span.md","period":"2024-02",)"
            R"("photos":["a","b"],"start":"2024-02-27","status":"outline","title":"Trip"})");
}

}  // namespace
}  // namespace qm::life
