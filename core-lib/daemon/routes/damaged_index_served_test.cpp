// An index found damaged while the daemon serves: the lists answer a clear
// error while the daemon sets it aside and rebuilds it from the vault, and
// then answer as before, over the real HTTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core-lib/daemon/one_per_vault.h"
#include "core-lib/daemon/routes/served_daemon.h"
#include "core-lib/daemon/startup_index.h"
#include "core-lib/services/registry_index/reader_lease.h"
#include "core-lib/services/registry_index/rebuild.h"
#include "core-lib/services/registry_index/test_support.h"
#include "platform/child_process.h"
#include "platform/testing/build_paths.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;

class DamagedIndexServed : public qm::testing::ServedDaemon {
 protected:
  // Two memos of the given text, indexed, with the daemon's recovery armed.
  void index_two_memos(const std::string& memo) {
    qm::testing::put_file(vault_ / "Registry/alice/voice/m1.md", memo);
    qm::testing::put_file(vault_ / "Registry/alice/voice/m2.md", memo);
    open_index();
    ASSERT_TRUE(index::rebuild_registry_index(*index_, index::no_progress()));
    rebuild_when_damaged(index_, state_->event_emitter);
  }
};

TEST_F(DamagedIndexServed, TheListsAnswerAClearErrorUntilTheRebuildAndThenAsBefore) {
  const std::string memo = "---\nstatus: done\naudio_status: done\n---\n\n## Transcription\n\nthe harbour at dusk\n";
  ASSERT_NO_FATAL_FAILURE(index_two_memos(memo));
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

// The damage met first by a reader of the file's own, while the daemon's
// connection answers from the pages it holds: the reader's request is told
// in the same words, and the daemon is told too and mends the file.
TEST_F(DamagedIndexServed, AReaderThatMeetsTheDamageIsToldSoAndTheDaemonMendsIt) {
  const std::string memo = "---\nstatus: pending\naudio_status: pending\n---\n\nthe harbour at dusk\n";
  ASSERT_NO_FATAL_FAILURE(index_two_memos(memo));
  // The copies set aside, by name: one is kept, so a new one shows by its name.
  const auto set_aside = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(index_->db_path().parent_path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("registry_index.sqlite.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
        names.insert(name);
    }
    return names;
  };

  for (const std::string route : {"/life/era-candidates", "/queue/positions"}) {
    SCOPED_TRACE(route);
    const std::set<std::string> aside_before = set_aside();
    // The daemon's connection holds the file's pages; the disk then spoils them.
    ASSERT_TRUE(index_->lock()->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
    ASSERT_NE(get("/transcriptions").body.find("\"ok\":true"), std::string::npos);
    index::testing::overwrite_index_pages(index_->db_path());

    const http::ClientReply damaged = get(route);
    EXPECT_EQ(damaged.status, 200);
    json::Value reply = parsed(damaged);
    EXPECT_EQ(reply["ok"], json::Value(false)) << damaged.body;
    EXPECT_EQ(reply["error"], json::Value(std::string(index::kDamagedIndexText))) << damaged.body;

    // No other request reaches the daemon's own connection: the reader told it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string again;
    while (std::chrono::steady_clock::now() < deadline) {
      again = get(route).body;
      if (set_aside() != aside_before && again.find("\"ok\":false") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(set_aside(), aside_before) << "the damaged file is set aside";
    EXPECT_EQ(set_aside().size(), 1u) << "one copy is kept";
    EXPECT_EQ(again.find("\"ok\":false"), std::string::npos) << again;
    while (index_->rebuild_in_progress.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NE(get("/queue/positions").body.find("m1.md"), std::string::npos) << "the rebuilt index has the rows";
}

// The damage met first by a reader of another program (the `tool` command,
// as the tool server reads): it is told the daemon's words, and the daemon's
// handle mends the file at its next lock, as the watch loop takes it, with
// no request to the daemon.
TEST_F(DamagedIndexServed, AToolOfAnotherProcessThatMeetsTheDamageGetsTheDaemonToMendIt) {
  const std::string memo = "---\nstatus: pending\naudio_status: pending\n---\n\nthe harbour at dusk\n";
  qm::testing::put_file(vault_ / "Registry/alice/voice/m1.md", memo);
  qm::testing::put_file(vault_ / "Registry/alice/voice/m2.md", memo);
  // The index where the tools look for it, and the lock a running daemon holds.
  auto opened = index::open_registry_index(vault_ / "Registry");
  ASSERT_TRUE(opened) << opened.error().display();
  index_ = *opened;
  *state_->registry_index->blocking_write() = index_;
  ASSERT_TRUE(index::rebuild_registry_index(*index_, index::no_progress()));
  rebuild_when_damaged(index_, state_->event_emitter);
  auto daemon_lock =
      take_vault_daemon_lock(index_->db_path().parent_path() / kVaultDaemonLockName, std::chrono::milliseconds(0));
  ASSERT_TRUE(daemon_lock) << daemon_lock.error().display();
  const auto tool = [] {
    platform::SpawnOptions options;
    options.program = qm::build_paths::daemon_program();
    options.args = {"tool", "query_assets", "query=SELECT count(*) AS c FROM registry_items WHERE caption IS NULL"};
    options.out = platform::Stdio::pipe;
    options.err = platform::Stdio::pipe;
    auto run = platform::run_captured(options);
    return run ? run->out + run->err : run.error().display();
  };
  const auto set_aside = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(index_->db_path().parent_path()))
      n += entry.path().filename().string().starts_with("registry_index.sqlite.damaged-");
    return n;
  };

  ASSERT_TRUE(index_->lock()->execute("PRAGMA wal_checkpoint(TRUNCATE)"));
  ASSERT_NE(get("/transcriptions").body.find("\"ok\":true"), std::string::npos);
  index::testing::overwrite_index_pages(index_->db_path());
  const std::string said = tool();
  EXPECT_NE(said.find(index::kDamagedIndexText), std::string::npos) << said;

  // A backstop only, far past any wait the mend needs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (set_aside() == 0 && std::chrono::steady_clock::now() < deadline) {
    (void)index_->lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GT(set_aside(), 0) << "the damaged file is set aside";
  while (index_->rebuild_in_progress.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(tool().find("\"c\": 2"), std::string::npos) << tool();
  EXPECT_NE(get("/queue/positions").body.find("m1.md"), std::string::npos) << "the rebuilt index has the rows";
}

// The index file deleted while the daemon serves (a cache cleaned): the
// daemon makes it anew from the notes at its next lock, and the tools find
// it again.
TEST_F(DamagedIndexServed, AnIndexFileDeletedUnderTheDaemonIsMadeAnew) {
  const std::string memo = "---\nstatus: pending\naudio_status: pending\n---\n\nthe harbour at dusk\n";
  ASSERT_NO_FATAL_FAILURE(index_two_memos(memo));
  fs::remove(index_->db_path());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!fs::exists(index_->db_path()) && std::chrono::steady_clock::now() < deadline) {
    (void)index_->lock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(index_->db_path())) << "the index is made anew";
  while (index_->rebuild_in_progress.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_NE(get("/queue/positions").body.find("m1.md"), std::string::npos);
  auto reader = index::lease_read_only(index_->db_path(), "test", {});
  ASSERT_TRUE(reader) << reader.error().display();
  EXPECT_EQ((*reader)->query_int("SELECT COUNT(*) FROM registry_items").value_or(-1), 2);
}

}  // namespace
}  // namespace qm::daemon
