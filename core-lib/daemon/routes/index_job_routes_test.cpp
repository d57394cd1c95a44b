#include "core-lib/daemon/routes/index_job_routes.h"

#include <gtest/gtest.h>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/queues.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
using testing::put_file;

class IndexJobs : public testing::ServedDaemon {
 protected:
  fs::path photos() const { return vault_ / "Registry" / "alice" / "photos"; }
  void write_notes(int count, std::string_view extra = {}) {
    for (int i = 0; i < count; ++i)
      put_file(photos() / ("p" + std::to_string(i) + ".md"), "---\nstatus: done\nphoto_uuid: U" + std::to_string(i) +
                                                                 "\ncaptured_at: 2024-03-01T10:00:00Z\n" +
                                                                 std::string(extra) + "---\n\nA photo.\n");
  }
  std::int64_t indexed() { return index::count_registry_items(*index_).value_or(-1); }
  void write_identity() {
    models::AppConfig config;
    config.quillmoor_path = vault_.string();
    config.active_identity_id = "alice";
    put_file(vault_ / ".tallyfern/config.json", codec::to_json_text(config));
    config::invalidate_config_cache();
  }
};

TEST_F(IndexJobs, ARebuildBeforeTheIndexIsOpenReportsItAndBuildsNothing) {
  EXPECT_EQ(post("/index/rebuild").body, R"({"message":"Index rebuild started","ok":true})");
  EXPECT_EQ(events_until("index-rebuild-error"),
            (std::vector<std::string>{"index-rebuild-started {}",
                                      R"(index-rebuild-error {"error":"Index not initialized"})"}));
  // The job's end lets the next one start.
  EXPECT_EQ(post("/index/rebuild").status, 200u);
}

TEST_F(IndexJobs, ARebuildReportsItsProgressInOrderAndCountsTheNewRowsWithStaleWorkPendingAgain) {
  open_index();
  write_notes(3, "visual_status: processing\n");
  EXPECT_EQ(post("/index/rebuild").body, R"({"message":"Index rebuild started","ok":true})");
  const std::vector<std::string> seen = events_until("index-rebuild-complete");
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front(), "index-rebuild-started {}");
  EXPECT_EQ(seen[1], "index-rebuild-progress {\"message\":\"Waiting for index lock\u2026\",\"progress_percent\":0}");
  EXPECT_NE(seen[2].find("\"progress_percent\":0"), std::string::npos) << seen[2];
  for (std::size_t i = 2; i + 1 < seen.size(); ++i)
    EXPECT_TRUE(seen[i].starts_with("index-rebuild-progress ")) << seen[i];
  EXPECT_NE(seen[seen.size() - 2].find("\"progress_percent\":100"), std::string::npos) << seen[seen.size() - 2];
  EXPECT_EQ(seen.back(), R"(index-rebuild-complete {"total_items":3})");
  EXPECT_EQ(indexed(), 3);
  auto pending = index::pending_visual_items(*index_);
  ASSERT_TRUE(pending) << pending.error().display();
  EXPECT_EQ(pending->size(), 3u);
}

TEST_F(IndexJobs, ASecondRebuildWhileOneRunsIsRefused) {
  open_index();
  // A rebuild of this job, and one the start-up runs on the index itself.
  for (std::atomic<bool>* running : {&state_->index_rebuild_running, &index_->rebuild_in_progress}) {
    running->store(true);
    const http::ClientReply refused = post("/index/rebuild");
    EXPECT_EQ(refused.status, 409u);
    EXPECT_EQ(refused.body, R"({"error":"An index rebuild is already running","ok":false})");
    running->store(false);
  }
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(state_->index_rebuild_running.load());
}

TEST_F(IndexJobs, AFailedRebuildKeepsTheOldIndexAndLetsTheNextOneStart) {
  open_index();
  write_notes(2);
  ASSERT_EQ(post("/index/rebuild").status, 200u);
  events_until("index-rebuild-complete");
  ASSERT_EQ(indexed(), 2);
  // The vault's drive is gone.
  fs::rename(vault_ / "Registry", vault_ / "Elsewhere");
  ASSERT_EQ(post("/index/rebuild").status, 200u);
  const std::vector<std::string> seen = events_until("index-rebuild-error");
  EXPECT_TRUE(seen.back().starts_with("index-rebuild-error {\"error\":")) << seen.back();
  EXPECT_EQ(indexed(), 2);
  fs::rename(vault_ / "Elsewhere", vault_ / "Registry");
  ASSERT_EQ(post("/index/rebuild").status, 200u);
  EXPECT_EQ(events_until("index-rebuild-complete").back(), R"(index-rebuild-complete {"total_items":2})");
}

TEST_F(IndexJobs, EntityGenerationNeedsAnIdentityAndAnOpenIndexAndReportsFiveCounts) {
  EXPECT_EQ(post("/generate-entities").body, R"({"message":"Entity generation started","ok":true})");
  EXPECT_EQ(events_until("entity-generation-error"),
            (std::vector<std::string>{"entity-generation-started {}",
                                      R"(entity-generation-error {"error":"No active identity"})"}));
  write_identity();
  post("/generate-entities");
  EXPECT_EQ(events_until("entity-generation-error").back(),
            R"(entity-generation-error {"error":"Index not initialized"})");
  open_index();
  post("/generate-entities");
  EXPECT_EQ(events_until("entity-generation-complete"),
            (std::vector<std::string>{"entity-generation-started {}",
                                      R"(entity-generation-complete {"events_created":0,"groups_created":0,)"
                                      R"("people_created":0,"people_updated":0,"places_created":0})"}));
}

}  // namespace
}  // namespace qm::daemon
