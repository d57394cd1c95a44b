#include "core-lib/workers/waiting_recordings.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "core-lib/services/daemon_record.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qm::testing::TempDir;

struct WayToFail {
  std::string name;
  std::function<bool(const fs::path&disk)> block, unblock;
};

bool fill(const fs::path& disk) {
  std::ofstream filler(disk / "filler", std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), block.size())) {}
  return true;
}

bool unfill(const fs::path& disk) {
  std::error_code ec;
  return fs::remove(disk / "filler", ec);
}

bool remount(const fs::path& disk, unsigned long flags) {
  return ::mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT | flags, "size=2m") == 0;
}

// Whether a note under the vault's voice tree holds `text`.
bool note_holds(const fs::path& vault, std::string_view text) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(vault / "Registry", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".md") continue;
    std::ifstream in(it->path());
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (body.find(text) != std::string::npos) return true;
  }
  return false;
}

// The steps of one way, in a child with a mount namespace of its own and a
// small tmpfs for the vault's disk; its exit status names the step that
// failed (77: no such namespace here).
int run_way(const WayToFail& way, const fs::path& disk, const fs::path& recording) {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    return 77;
  }
  const fs::path vault = disk / "vault";
  fs::create_directories(vault / ".tallyfern");
  fs::create_directories(vault / "Registry");
  if (!way.block(disk)) return 10;
  auto filed = file_finished_recording(recording, "words heard live", nullptr);
  if (filed) return 11;
  wait_for_filing({.recording = recording.string(), .text = "words heard live"}, filed.error());
  if (recordings_waiting_count() != 1) return 12;
  if (file_waiting_recordings(nullptr, nullptr) != 0) return 13;
  // A new start takes up the list kept on the daemon's own disk.
  forget_waiting_recordings_for_test();
  if (waiting_recordings().size() != 1) return 14;
  if (file_waiting_recordings(nullptr, nullptr) != 0) return 15;
  if (!way.unblock(disk)) return 16;
  // Room returned is seen at the next pass; a folder made writable again
  // at the latest once the longest wait is over.
  const auto deadline = std::chrono::steady_clock::now() + kLongestFilingWait + 5s;
  std::size_t filed_now = 0;
  for (int pass = 0; filed_now == 0 && std::chrono::steady_clock::now() < deadline; ++pass) {
    filed_now = file_waiting_recordings(nullptr, nullptr);
    if (filed_now == 0 && way.name == "full" && pass == 0) return 17;
    if (filed_now == 0) std::this_thread::sleep_for(50ms);
  }
  if (filed_now != 1) return 18;
  if (recordings_waiting_count() != 0) return 19;
  if (!note_holds(vault, "words heard live")) return 20;
  forget_waiting_recordings_for_test();
  if (!waiting_recordings().empty()) return 21;  // the kept list went too
  return 0;
}

// A recording whose note finds no room, or a folder it may not write, waits
// on its list (kept across a restart) and is filed, with the text heard, as
// soon as the disk has room or the folder can be written again.
TEST(WaitingRecordings, ARecordingThatCannotBeFiledIsFiledOnceItCanBeAndAfterARestart) {
  const std::vector<WayToFail> ways = {
      {"full", fill, unfill},
      {"read-only", [](const fs::path& d) { return remount(d, MS_RDONLY); },
       [](const fs::path& d) { return remount(d, 0); }},
  };
  for (const WayToFail& way : ways) {
    SCOPED_TRACE(way.name);
    TempDir dir;
    qm::testing::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
    env.set("HOME", dir.path().string());
    fs::create_directories(dir / "disk");
    // The settings lie on the daemon's own disk, as they do beside a vault
    // on a disk of its own.
    config::invalidate_config_cache();
    models::AppConfig cfg = config::load_config().value_or(models::AppConfig{});
    cfg.quillmoor_path = (dir / "disk/vault").string();
    ASSERT_TRUE(config::save_config_and_refresh_cache(cfg));
    const fs::path recording = dir.write("Recordings/20250307 101500-0001.m4a", "....ftypM4A audio bytes");
    const pid_t child = ::fork();
    if (child == 0) ::_exit(run_way(way, dir / "disk", recording));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  config::invalidate_config_cache();
}

// A recording gone before its turn is dropped from the list, not tried for ever.
TEST(WaitingRecordings, ARecordingThatIsGoneLeavesTheList) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (dir / "xdg").string());
  env.set("QM_CONFIG_DIR", (dir / "vault/.tallyfern").string());
  env.set("HOME", dir.path().string());
  fs::create_directories(dir / "vault/.tallyfern");
  config::invalidate_config_cache();
  forget_waiting_recordings_for_test();
  wait_for_filing({.recording = (dir / "Recordings/gone.m4a").string()}, Error("No space left on device"));
  ASSERT_EQ(recordings_waiting_count(), 1u);
  forget_waiting_recordings_for_test();  // due at once, as after a start
  EXPECT_EQ(file_waiting_recordings(nullptr, nullptr), 0u);
  EXPECT_EQ(recordings_waiting_count(), 0u);
  forget_waiting_recordings_for_test();
  config::invalidate_config_cache();
}

}  // namespace
}  // namespace qm::workers
