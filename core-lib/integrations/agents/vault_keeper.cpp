#include "core-lib/integrations/agents/vault_keeper.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/log.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVaultKeeperLog = "quillmoor::integrations::agents::vault_keeper";

// statfs's answer for a FUSE file system.
constexpr long kFuseMagic = 0x65735546;
// How long a keeper's start may take before it counts as failed.
constexpr auto kKeeperStartLimit = std::chrono::seconds(20);

struct KeeperSetting {
  std::mutex lock;
  bool set = false;
  std::optional<fs::path> program;
  // How the last start kept the vault's writes, and what the log said last.
  std::string keeping;
};
KeeperSetting& keeper_setting() {
  static KeeperSetting setting;
  return setting;
}

fs::path real_vault_path(const fs::path& path) {
  if (auto real = platform::resolved_path(path)) return *real;
  return path.lexically_normal();
}

// A name for the vault's real path that stays the same from one daemon to
// the next (FNV-1a, 64 bits).
std::string vault_key(const fs::path& vault) {
  std::uint64_t hash = 1469598103934665603ULL;
  const std::string real = real_vault_path(vault).native();
  for (unsigned char c : real) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// This user's runtime folder as the system made it (/run/user/<uid>), not as
// the environment names it; root, who often has none, keeps its keepers in
// /run, and a user without one in /tmp.
fs::path keepers_folder() {
  const uid_t uid = ::geteuid();
  const fs::path runtime = "/run/user/" + std::to_string(uid);
  struct stat st {};
  if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid)
    return runtime / "quillmoor-keeper";
  if (uid == 0) return "/run/quillmoor-keeper";
  return fs::path("/tmp") / ("quillmoor-keeper-" + std::to_string(uid));
}

// True when a keeper of `vault` answers at `mount`: its root shows the
// vault's root.
bool keeper_answers(const fs::path& mount, const fs::path& vault) {
  struct statfs fs_info {};
  if (::statfs(mount.c_str(), &fs_info) != 0 || fs_info.f_type != kFuseMagic) return false;
  struct stat served {};
  struct stat real {};
  if (::stat((mount / "person").c_str(), &served) != 0 || ::stat(vault.c_str(), &real) != 0) return false;
  return served.st_ino == real.st_ino;
}

// Takes away a mount whose keeper is gone (or serves another vault): the
// sandboxes that hold it keep it, refusing everything; new ones get the
// next keeper's.
void unmount_stale(const fs::path& mount) {
  struct statfs fs_info {};
  if (::statfs(mount.c_str(), &fs_info) == 0 && fs_info.f_type != kFuseMagic) return;
  if (::geteuid() == 0) {
    if (::umount2(mount.c_str(), MNT_DETACH) != 0 && errno != EINVAL)
      log::warn(kVaultKeeperLog, "the stale mount at {} could not be taken away: {}", mount.string(),
                std::strerror(errno));
    return;
  }
  platform::SpawnOptions options;
  options.program = "fusermount3";
  options.args = {"-u", "-z", "-q", mount.string()};
  options.out = options.err = platform::Stdio::null;
  (void)platform::run_captured(options, std::chrono::seconds(10));
}

// Why a keeper cannot run here; none when it can be tried.
std::optional<std::string> why_no_keeper(const std::optional<fs::path>& program) {
  if (!program) return std::string(kVaultKeeperProgram) + " is not beside the daemon";
  if (::access("/dev/fuse", F_OK) != 0) return std::string("/dev/fuse is missing");
  if (::geteuid() != 0 && !platform::find_on_search_path("fusermount3"))
    return std::string("fusermount3 is not installed (Debian's fuse3)");
  return std::nullopt;
}

// Keeps `text` as how the vault's writes are kept, and logs it when it
// changed.
void note_keeping(const std::string& text, const fs::path& vault) {
  KeeperSetting& setting = keeper_setting();
  {
    std::lock_guard hold(setting.lock);
    if (setting.keeping == text) return;
    setting.keeping = text;
  }
  if (text == "keeper")
    log::info(kVaultKeeperLog,
              "agents write {} through its keeper: a .git or HEAD they make is refused before it exists",
              vault.string());
  else
    log::warn(kVaultKeeperLog,
              "agents write {} directly ({}): a .git or HEAD they make is moved out only once it exists",
              vault.string(), text.substr(std::string_view("direct: ").size()));
}

std::optional<fs::path> start_keeper(const fs::path& vault, const fs::path& program, const fs::path& mount) {
  if (auto made = platform::make_private_folders(mount.parent_path()); !made) {
    note_keeping("direct: its folder could not be made: " + made.error().display(), vault);
    return std::nullopt;
  }
  std::error_code ec;
  fs::create_directory(mount, ec);
  // Asked for again now: a keeper that ends for want of sandboxes does not
  // end while a start is on its way to one.
  const fs::path wanted = mount.parent_path() / "wanted";
  if (const int fd = ::open(wanted.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
    ::futimens(fd, nullptr);
    ::close(fd);
  }
  if (keeper_answers(mount, vault)) return mount;
  unmount_stale(mount);
  platform::SpawnOptions options;
  options.program = program;
  options.args = {vault.string(), mount.string()};
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, kKeeperStartLimit);
  if (run && run->status.success() && keeper_answers(mount, vault)) return mount;
  // Another daemon's start may have won the race for the lock.
  if (keeper_answers(mount, vault)) return mount;
  std::string why = run ? run->err : run.error().display();
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  note_keeping("direct: the keeper did not start: " + (why.empty() ? std::string("no reason given") : why), vault);
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> vault_keeper_program() {
  KeeperSetting& setting = keeper_setting();
  {
    std::lock_guard hold(setting.lock);
    if (setting.set) return setting.program;
  }
  return platform::find_program_beside_exe(kVaultKeeperProgram);
}

void set_vault_keeper_program(std::optional<fs::path> program) {
  KeeperSetting& setting = keeper_setting();
  std::lock_guard hold(setting.lock);
  setting.set = true;
  setting.program = std::move(program);
}

fs::path vault_keeper_mount_point(const fs::path& vault) { return keepers_folder() / vault_key(vault) / "mount"; }

std::optional<fs::path> keep_vault(const fs::path& vault) {
  const auto program = vault_keeper_program();
  if (auto why = why_no_keeper(program)) {
    note_keeping("direct: " + *why, vault);
    return std::nullopt;
  }
  if (auto made = platform::make_private_folders(keepers_folder()); !made) {
    note_keeping("direct: " + made.error().display(), vault);
    return std::nullopt;
  }
  auto mount = start_keeper(real_vault_path(vault), *program, vault_keeper_mount_point(vault));
  if (mount) note_keeping("keeper", vault);
  return mount;
}

std::string vault_keeping_text() {
  KeeperSetting& setting = keeper_setting();
  std::lock_guard hold(setting.lock);
  return setting.keeping;
}

void serve_vault_folders(platform::SandboxPlan& plan, const fs::path& vault, const fs::path& mount,
                         bool persons_session) {
  const fs::path real_vault = real_vault_path(vault);
  const fs::path view = mount / (persons_session ? "person" : "round");
  for (const fs::path& folder : plan.writable) {
    const fs::path real = real_vault_path(folder);
    const fs::path rel = real.lexically_relative(real_vault);
    if (rel.empty() || rel == "." || rel.begin()->string() == "..") continue;
    plan.served_from.emplace_back(real, view / rel);
  }
}

}  // namespace qm::agents
