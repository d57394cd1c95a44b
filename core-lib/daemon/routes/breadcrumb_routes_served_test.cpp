// The breadcrumb routes over HTTP on a served daemon: the phone's health days
// written and indexed, a posted source imported in the background with its
// events, the manual sync's reply, and refused requests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/breadcrumb_writer.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using testing::put_file;

class BreadcrumbRoutes : public testing::ServedDaemon {
 protected:
  void SetUp() override {
    models::AppConfig config;
    config.quillmoor_path = vault_.string();
    config.identities.push_back({.id = "alice",
                                 .display_name = "Alice",
                                 .created_at = "2024-01-01T00:00:00Z",
                                 .is_default = true,
                                 .demo_dataset_root = std::nullopt});
    config.active_identity_id = "alice";
    put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
    config::invalidate_config_cache();
  }
  std::int64_t breadcrumb_rows() {
    return index_->lock()->query_int("SELECT COUNT(*) FROM registry_items WHERE item_type = 'breadcrumb'").value_or(-1);
  }
};

TEST_F(BreadcrumbRoutes, PhoneDaysAreWrittenAndIndexedAtOnce) {
  open_index();
  const auto reply =
      post("/breadcrumbs/apple-health/days",
           R"({"days":[{"date":"2024-03-10","tz":"+0100","steps":8000},{"v":3,"date":"2024-03-11","tz":"+0100"}]})");
  EXPECT_EQ(reply.body, R"({"days":2,"entries":1,"ok":true,"refused":1})");
  EXPECT_EQ(breadcrumb_rows(), 1);
  EXPECT_EQ(post("/breadcrumbs/apple-health/days", R"({"day":[]})").status, 422u);
}

TEST_F(BreadcrumbRoutes, APostedSourceIsImportedInTheBackground) {
  open_index();
  put_file(dir_.path() / "bank.csv", "Date;Amount;Description\n2024-03-05;-8,40;Coffee\n2024-03-06;1200;Salary\n");
  const std::string body =
      R"({"id":"bank","enabled":true,"label":"Bank","source_type":{"type":"Transactions","path":")" +
      (dir_.path() / "bank.csv").string() + R"(","account_name":"Main"}})";
  EXPECT_EQ(post("/breadcrumbs/sources", body).status, 200u);
  const auto seen = events_until("breadcrumb-import-bank-complete");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(),
            R"(breadcrumb-import-bank-started {"label":"Bank","source_id":"bank","source_type":"transactions"})");
  EXPECT_EQ(seen.back(), R"(breadcrumb-import-bank-complete {"count":2,"label":"Bank","source_id":"bank"})");
  EXPECT_TRUE(fs::exists(services::breadcrumb_data_file(vault_ / "Notes", "bank")));
  EXPECT_EQ(breadcrumb_rows(), 2);

  EXPECT_EQ(post("/breadcrumbs/sync", "{}").body, R"({"ok":true,"scheduled":null})");
  EXPECT_EQ(post("/breadcrumbs/sync", R"({"source_id":"bank"})").body, R"({"ok":true,"scheduled":"bank"})");
  EXPECT_EQ(get("/breadcrumbs/trails/setup-note").status / 100, 4u);
  EXPECT_EQ(post("/breadcrumbs/sources/apple-health-iphone/toggle", "not json").body,
            R"({"error":"Apple Health from the iPhone is turned on and off on the iPhone (Settings > Health > Data )"
            R"(Access & Devices > Quillmoor).","ok":false})");
  // The two imports the syncs started end before the server does.
  int completes = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (completes < 2 && std::chrono::steady_clock::now() < end) {
    for (const auto& e : events()) completes += e.starts_with("breadcrumb-import-bank-complete") ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(completes, 2);
}

}  // namespace
}  // namespace qm::daemon
