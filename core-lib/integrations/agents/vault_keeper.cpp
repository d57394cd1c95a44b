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
#include <map>
#include <mutex>
#include <set>

#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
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
  // fusermount3 opens the device with the user's own rights.
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return std::string("/dev/fuse is not open to this user");
  if (::geteuid() != 0 && !platform::find_on_search_path("fusermount3"))
    return std::string("fusermount3 is not installed (Debian's fuse3)");
  return std::nullopt;
}

// Keeps `text` as how the agents' writes to the vault's folders are kept,
// and logs it when it changed.
void note_keeping(const std::string& text, const fs::path& vault) {
  if (!note_vault_keeping(text)) return;
  if (text == "keeper")
    log::info(kVaultKeeperLog,
              "agents write {} through its keepers: what would make a repository or plant an entry the person's "
              "tools load is refused before it exists",
              vault.string());
  else
    log::warn(kVaultKeeperLog, "agents write {} directly ({}): what they plant there is moved out only once it exists",
              vault.string(), text.substr(std::string_view("direct: ").size()));
}

// The daemon's log, where the keeper tells what it refused.
std::optional<fs::path> daemons_log() {
  const fs::path logs = base::app_logs_dir();
  if (!logs.is_absolute()) return std::nullopt;
  return logs / base::kProgramLogFileName;
}

std::optional<fs::path> start_keeper(const fs::path& root, bool outside_vault, const fs::path& program,
                                     const fs::path& mount, std::string& why) {
  if (auto made = platform::make_private_folders(mount.parent_path()); !made) {
    why = "its folder could not be made: " + made.error().display();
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
  if (keeper_answers(mount, root)) return mount;
  unmount_stale(mount);
  platform::SpawnOptions options;
  options.program = program;
  if (outside_vault) options.args.emplace_back("--outside-vault");
  if (const auto log = daemons_log()) options.args.insert(options.args.end(), {"--log", log->string()});
  options.args.insert(options.args.end(), {root.string(), mount.string()});
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, kKeeperStartLimit);
  if (run && run->status.success() && keeper_answers(mount, root)) return mount;
  // Another daemon's start may have won the race for the lock.
  if (keeper_answers(mount, root)) return mount;
  std::string said = run ? run->err : run.error().display();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  why = "the keeper did not start: " + (said.empty() ? std::string("no reason given") : said);
  return std::nullopt;
}

// The mount point of the keeper serving `root` (the vault, or a folder of
// the agents' outside it), started first where none serves it (a keeper
// that died is unmounted and replaced); none where it cannot run, `why`
// then saying so.
std::optional<fs::path> keep_root(const fs::path& root, bool outside_vault, std::string& why) {
  const auto program = vault_keeper_program();
  if (auto no = why_no_keeper(program)) {
    why = *no;
    return std::nullopt;
  }
  if (auto made = platform::make_private_folders(keepers_folder()); !made) {
    why = made.error().display();
    return std::nullopt;
  }
  const fs::path real = real_vault_path(root);
  return start_keeper(real, outside_vault, *program, vault_keeper_mount_point(real), why);
}

// Whether `path` is `folder` or lies below it (both real paths).
bool within(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_relative(folder);
  return !rel.empty() && rel.begin()->native() != "..";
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

std::optional<fs::path> keeper_root_of(const fs::path& folder, const fs::path& vault,
                                       const std::vector<fs::path>& folders) {
  const fs::path real_vault = real_vault_path(vault);
  const fs::path real = real_vault_path(folder);
  if (within(real, real_vault)) {
    if (real == real_vault) return std::nullopt;  // the vault itself is no agent's to write
    return real_vault;
  }
  std::optional<fs::path> outermost;
  for (const fs::path& other : folders) {
    const fs::path real_other = real_vault_path(other);
    if (within(real_other, real_vault) || !within(real, real_other)) continue;
    if (!outermost || real_other.native().size() < outermost->native().size()) outermost = real_other;
  }
  return outermost;
}

bool keep_writable_folders(platform::SandboxPlan& plan, const fs::path& vault, bool persons_session,
                           std::string* why_not) {
  const fs::path real_vault = real_vault_path(vault);
  std::map<fs::path, fs::path> mounts;
  std::set<fs::path> tried;
  std::string direct;
  for (const fs::path& folder : plan.writable) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) continue;  // not bound: nothing to keep
    const auto root = keeper_root_of(folder, vault, plan.writable);
    if (!root || !tried.insert(*root).second) continue;
    std::string why;
    if (auto mount = keep_root(*root, *root != real_vault, why))
      mounts.emplace(*root, std::move(*mount));
    else if (direct.empty())
      direct = *root == real_vault ? why : root->string() + " cannot be kept: " + why;
  }
  serve_writable_folders(plan, vault, mounts, persons_session);
  if (why_not && !direct.empty()) {
    *why_not = std::move(direct);
    return false;
  }
  note_keeping(direct.empty() ? std::string("keeper") : "direct: " + direct, real_vault);
  return direct.empty();
}

bool note_vault_keeping(const std::string& text) {
  KeeperSetting& setting = keeper_setting();
  std::lock_guard hold(setting.lock);
  if (setting.keeping == text) return false;
  setting.keeping = text;
  return true;
}

std::string vault_keeping_text() {
  KeeperSetting& setting = keeper_setting();
  std::lock_guard hold(setting.lock);
  return setting.keeping;
}

void serve_writable_folders(platform::SandboxPlan& plan, const fs::path& vault,
                            const std::map<fs::path, fs::path>& mounts, bool persons_session) {
  const std::string view = persons_session ? "person" : "round";
  for (const fs::path& folder : plan.writable) {
    const auto root = keeper_root_of(folder, vault, plan.writable);
    if (!root) continue;
    const auto mount = mounts.find(*root);
    if (mount == mounts.end()) continue;
    const fs::path real = real_vault_path(folder);
    const fs::path rel = real.lexically_relative(*root);
    plan.served_from.emplace_back(real, rel.empty() || rel == "." ? mount->second / view : mount->second / view / rel);
  }
}

}  // namespace qm::agents
