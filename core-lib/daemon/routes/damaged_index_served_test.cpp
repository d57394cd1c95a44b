// An index found damaged while the daemon serves: the lists answer a clear
// error while the daemon sets it aside and rebuilds it from the vault, and
// then answer as before, over the real HTTP server.
#include <gtest/gtest.h>

#include <filesystem>

#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/daemon/startup_index.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/test_support.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class DamagedIndexServed : public qm::testing::ServedDaemon {};

TEST_F(DamagedIndexServed, TheListsAnswerAClearErrorUntilTheRebuildAndThenAsBefore) {
  const std::string memo = "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\nthe harbour at dusk\n";
  qm::testing::put_file(vault_ / "Registry/alice/voice/m1.md", memo);
  qm::testing::put_file(vault_ / "Registry/alice/voice/m2.md", memo);
  open_index();
  ASSERT_TRUE(index::rebuild_registry_index(*index_, index::no_progress()));
  rebuild_when_damaged(index_, state_->event_emitter);
  const std::string healthy = get("/transcriptions").body;
  ASSERT_NE(healthy.find("m1.md"), std::string::npos) << healthy;
  ASSERT_NE(healthy.find("m2.md"), std::string::npos) << healthy;

  index::testing::damage_index_pages(index_->db_path());
  // The request that meets the damage is told so in words, not SQLite's.
  const http::ClientReply damaged = get("/transcriptions");
  json::Value reply = parsed(damaged);
  EXPECT_EQ(reply["ok"], json::Value(false)) << damaged.body;
  EXPECT_EQ(reply["error"], json::Value(std::string(index::kDamagedIndexText))) << damaged.body;
  EXPECT_EQ(damaged.body.find("malformed"), std::string::npos) << damaged.body;

  // The daemon rebuilds on its own; the list comes back whole.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string again;
  while (std::chrono::steady_clock::now() < deadline) {
    again = get("/transcriptions").body;
    if (again.find("\"ok\":false") == std::string::npos) break;
    EXPECT_NE(again.find(std::string(index::kDamagedIndexText)), std::string::npos) << again;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(again.find("\"ok\":false"), std::string::npos) << again;
  EXPECT_NE(again.find("m1.md"), std::string::npos) << again;
  EXPECT_NE(again.find("m2.md"), std::string::npos) << again;
  EXPECT_NE(get("/retry-counts").body.find("\"ok\":true"), std::string::npos);

  EXPECT_EQ(qm::testing::TempDir::read(vault_ / "Registry/alice/voice/m1.md"), memo) << "the vault is untouched";
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(index_->db_path().parent_path()))
    kept = kept || entry.path().filename().string().starts_with("registry_index.sqlite.damaged-");
  EXPECT_TRUE(kept) << "the damaged file is kept aside";
  // The recovery's last steps end before the folder goes.
  while (index_->rebuild_in_progress.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace
}  // namespace qm::daemon
