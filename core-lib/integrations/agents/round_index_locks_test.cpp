#include "core-lib/integrations/agents/round_index_locks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "core-lib/integrations/fence/agent_sandbox.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/sqlite_db.h"
#include "base/testing/log_capture.h"
#include "platform/lock_holders.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Takes a shared lock over the whole of argv[1] (the index's -shm, which the
// round can open only for reading) as a process-bound lock ("posix") or one
// bound to the open file ("ofd"), deaf to the hangup that ending a tmux
// session sends; says so in argv[3], then holds it until it is killed.
constexpr std::string_view kLocker = R"(import fcntl, os, signal, struct, sys, time
signal.signal(signal.SIGHUP, signal.SIG_IGN)
f = open(sys.argv[1], 'rb')
if sys.argv[2] == 'ofd':
    fcntl.fcntl(f, fcntl.F_OFD_SETLK, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 0, 0, 0))
else:
    fcntl.lockf(f, fcntl.LOCK_SH)
open(sys.argv[3] + '.part', 'w').write(str(os.getpid()))
os.rename(sys.argv[3] + '.part', sys.argv[3])
while True:
    time.sleep(60)
)";

class RoundIndexLocksTest : public testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (auto ready = agent_sandbox_ready(); !ready) GTEST_SKIP() << ready.error().display();
    if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to take the lock with";
    db_ = base::vault_cache_dir() / std::string(index::kDbFileName);
    fs::create_directories(db_.parent_path());
    base::sqlite::FailureKind kind{};
    auto db = index::connect_index_file(db_, kind);
    ASSERT_TRUE(db) << db.error().display();
    ASSERT_TRUE(db->execute("CREATE TABLE IF NOT EXISTS t(x); INSERT INTO t VALUES (1)"));
    db_connection_ = std::move(*db);
    std::ofstream(vault_ / ".tmp" / "locker.py") << kLocker;
    install_round_index_lock_breaker();
  }
  void TearDown() override {
    base::sqlite::set_overdue_lock_hook({});
    db_connection_.close();
    TmuxTest::TearDown();
  }

  // The command line that takes the lock of `kind` and says so in `said`.
  std::string locker_line(std::string_view kind, const fs::path& said) const {
    const auto quoted = [](const fs::path& p) { return "'" + p.string() + "'"; };
    return "/usr/bin/python3 " + quoted(vault_ / ".tmp" / "locker.py") + " " + quoted(db_.string() + "-shm") + " " +
           std::string(kind) + " " + quoted(said);
  }

  bool wait_for_file(const fs::path& file) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(file) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    return fs::exists(file);
  }

  // The daemon's kind of index write, on its own thread, waited for at most
  // a generous while.
  Result<void> write_index() {
    auto written =
        std::async(std::launch::async, [this] { return db_connection_.execute("INSERT INTO t VALUES (2)"); });
    if (written.wait_for(120s) != std::future_status::ready) {
      ADD_FAILURE() << "the index write did not end";
      return written.get();
    }
    return written.get();
  }

  bool session_runs(const std::string& name) {
    auto names = list_tmux_sessions();
    return names && std::find(names->begin(), names->end(), name) != names->end();
  }

  std::string round_name(int n) const {
    return "tf-dreamer-locks-" + vault_tag(vault_.string()) + "-" + std::to_string(n);
  }

  fs::path db_;
  base::sqlite::Connection db_connection_;
};

// A round that locks the index's -shm from inside its sandbox, with either
// kind of record lock, is ended with its sandbox and named in the log, and
// the write it held up goes through.
TEST_F(RoundIndexLocksTest, ARoundHoldingTheIndexLockIsEndedAndTheWriteGoesOn) {
  for (const std::string kind : {"posix", "ofd"}) {
    SCOPED_TRACE(kind);
    qm::testing::LogCapture log;
    const std::string name = round_name(kind == "posix" ? 1 : 2);
    const fs::path said = vault_ / ".tmp" / ("locked-" + kind);
    hold_server();
    start_fenced_round(name, locker_line(kind, said));
    ASSERT_TRUE(wait_for_file(said)) << session_pane_text(name);

    auto written = write_index();
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(db_connection_.query_int("SELECT count(*) FROM t WHERE x = 2").value_or(-1), kind == "posix" ? 1 : 2);
    EXPECT_FALSE(session_runs(name));
    EXPECT_EQ(log.count("Round " + name + " held a"), 1) << ::testing::PrintToString(log.texts());
    for (const platform::HeldLock& held : platform::locks_held_on({db_.string() + "-shm"}))
      EXPECT_EQ(held.pid, ::getpid()) << "the round's lock stands";
  }
}

// A lock of a process that is not inside a round's sandbox (here the
// person's own session on the vault) is never acted on: the write fails
// busy as it always did, and a round running beside it is left alone.
TEST_F(RoundIndexLocksTest, ALockOfNoRoundIsLeftAloneAndTheWriteFailsBusy) {
  qm::testing::LogCapture log;
  const std::string bystander = round_name(3);
  hold_server();
  start_fenced_round(bystander, "/bin/sleep 600");
  const std::string persons = interactive_session_name(vault_.string(), 1);
  const fs::path said = vault_ / ".tmp" / "locked-person";
  raw_session(persons, locker_line("posix", said));
  ASSERT_TRUE(wait_for_file(said)) << session_pane_text(persons);

  auto written = write_index();
  ASSERT_FALSE(written);
  EXPECT_EQ(db_connection_.last_failure(), base::sqlite::FailureKind::busy);
  EXPECT_NE(written.error().display().find("database is locked"), std::string::npos) << written.error().display();
  EXPECT_TRUE(session_runs(persons));
  EXPECT_TRUE(session_runs(bystander));
  EXPECT_GE(log.count("which is no round's"), 1) << ::testing::PrintToString(log.texts());
  EXPECT_EQ(log.count("ending the round"), 0);
}

}  // namespace
}  // namespace qm::agents
