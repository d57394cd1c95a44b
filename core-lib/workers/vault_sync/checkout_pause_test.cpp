#include <gtest/gtest.h>

#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/daemon_record.h"
#include "core-lib/workers/vault_sync/vault_sync.h"
#include "platform/child_process.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_sync {
namespace {

using namespace std::chrono_literals;
using qm::testing::TempDir;

std::optional<std::string> person_git(const std::filesystem::path& dir, std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = "git";
  o.args = {"-C", dir.string(), "-c", "user.name=t", "-c", "user.email=t@t"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.out = o.err = platform::Stdio::pipe;
  auto r = platform::run_captured(o, std::chrono::seconds(60));
  if (!r || !r->status.success()) return std::nullopt;
  return r->out;
}

// Waits on a state the worker reaches; the bound only ends a worker that
// never gets there.
bool becomes(const std::function<bool()>& ready) {
  for (int i = 0; i < 6000; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class CheckoutPause : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (dir_ / "xdg").string());
    env_.set("HOME", dir_.path().string());
    config::invalidate_config_cache();
    dir_.write("vault/Notes/a.md", "a\n");
    ASSERT_TRUE(person_git(vault_, {"init", "-q", "-b", "main"}));
    ASSERT_TRUE(person_git(vault_, {"add", "-A"}));
    ASSERT_TRUE(person_git(vault_, {"commit", "-qm", "first"}));
    dir_.write("vault/Notes/b.md", "b\n");
    ASSERT_TRUE(person_git(vault_, {"add", "-A"}));
    ASSERT_TRUE(person_git(vault_, {"commit", "-qm", "second"}));
  }
  void TearDown() override {
    stop();
    // The process-wide state the worker published goes with it: a later
    // test waits on its own worker's.
    publish_snapshot(models::VaultSyncSnapshot{});
    set_history_paused(std::nullopt);
    config::invalidate_config_cache();
  }

  void start() {
    in_.vault_root = vault_;
    in_.tick = 20ms;
    in_.quiet = 0s;
    worker_ = std::jthread([this](std::stop_token stop) { (void)run_vault_sync_worker(in_, stop); });
  }
  void stop() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    worker_.join();
  }
  std::string rev(const std::string& what) { return person_git(vault_, {"rev-parse", what}).value_or("none"); }
  bool main_holds(const std::string& path) {
    return person_git(vault_, {"cat-file", "-e", "main:" + path}).has_value();
  }

  TempDir dir_;
  std::filesystem::path vault_ = dir_ / "vault";
  qm::testing::ScopedEnv env_;
  WorkerInputs in_;
  std::jthread worker_;
};

// The person checks out something else while notes are written: the worker
// commits nothing, says what it waits for, and once the person is back the
// notes are committed onto the branch it keeps, as they stood in the tree.
TEST_F(CheckoutPause, NotesWrittenWhileAwayAreCommittedOnTheBranchOnceBack) {
  start();
  ASSERT_TRUE(becomes([&] { return main_holds(".gitignore"); }));  // the worker's own first commit
  EXPECT_EQ(services::read_daemon_record(vault_).vault_sync_branch, "main");

  const std::vector<std::pair<std::vector<std::string>, std::string>> aways = {
      {{"checkout", "-q", "--detach", "HEAD~1"}, "detached HEAD"},
      {{"switch", "-q", "-c", "side"}, "side"},
      {{"bisect", "start"}, "bisect"},
  };
  int n = 0;
  for (const auto& [away, named] : aways) {
    SCOPED_TRACE(named);
    ASSERT_TRUE(person_git(vault_, away));
    const std::string head = rev("HEAD"), tip = rev("main");
    const std::string note = "Notes/away-" + std::to_string(++n) + ".md";
    dir_.write("vault/" + note, "written while away\n");
    ASSERT_TRUE(becomes([&] { return history_paused() == named; })) << history_paused().value_or("none");
    // Long enough for several ticks that would have committed.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rev("HEAD"), head);
    EXPECT_EQ(rev("main"), tip);
    EXPECT_TRUE(std::filesystem::exists(vault_ / note));

    if (named == "bisect") {
      ASSERT_TRUE(person_git(vault_, {"bisect", "reset"}));
    } else {
      ASSERT_TRUE(person_git(vault_, {"checkout", "-q", "main"}));
    }
    ASSERT_TRUE(becomes([&] { return !history_paused() && main_holds(note); }));
    EXPECT_EQ(TempDir::read(vault_ / note), "written while away\n");
    EXPECT_EQ(person_git(vault_, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
  }
  // The side branch the person made holds nothing of vault sync's.
  EXPECT_EQ(person_git(vault_, {"log", "--format=%s", "main..side"}), "");
}

// A start while the person is away keeps to the branch recorded, and finds
// the pause at once.
TEST_F(CheckoutPause, AStartWhileAwayKeepsToTheRecordedBranch) {
  start();
  ASSERT_TRUE(becomes([&] { return main_holds(".gitignore"); }));
  stop();
  ASSERT_TRUE(person_git(vault_, {"switch", "-q", "-c", "side"}));
  dir_.write("vault/Notes/c.md", "c\n");
  // The worker's own files changed since (as a newer build changes them):
  // they are not written into the person's checkout while it is away.
  std::filesystem::remove(vault_ / ".gitattributes");
  const std::string status_before = person_git(vault_, {"status", "--porcelain"}).value_or("?");
  start();
  ASSERT_TRUE(becomes([&] { return history_paused() == "side"; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(rev("side"), rev("main"));
  EXPECT_EQ(person_git(vault_, {"status", "--porcelain"}), status_before);
  ASSERT_TRUE(person_git(vault_, {"switch", "-q", "main"}));
  EXPECT_TRUE(becomes([&] { return main_holds("Notes/c.md"); }));
  EXPECT_NE(rev("side"), rev("main"));
  EXPECT_EQ(person_git(vault_, {"log", "--format=%s", "main..side"}), "");
}

}  // namespace
}  // namespace qm::vault_sync
