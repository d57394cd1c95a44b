#include "core-lib/integrations/fence/vault_supervisor.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "base/log.h"
#include "base/paths.h"
#include "base/round_places.h"
#include "core-lib/integrations/fence/vault_keeper.h"
#include "platform/child_process.h"
#include "platform/files.h"

namespace qm::agents {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVaultSupervisorLog = "quillmoor::integrations::agents::vault_supervisor";
constexpr auto kProbeLimit = std::chrono::seconds(20);

// How the person lets the agents write again where neither can hold them.
constexpr std::string_view kHowToLetThemWrite =
    "agents cannot write the notes until /dev/fuse is open to this user with fusermount3 installed (Debian's "
    "fuse3), or the kernel lets a program supervise another's system calls (seccomp user notification, Linux 5.14 "
    "or later, not refused by the container or security policy)";

struct SupervisorSetting {
  std::mutex lock;
  bool set = false;
  std::optional<fs::path> program;
  bool probed = false;
  std::optional<std::string> why_not;
  bool unjudged = false;
  std::set<std::string, std::less<>> supervised;
};
SupervisorSetting& supervisor_setting() {
  static SupervisorSetting setting;
  return setting;
}

fs::path real_path_of(const fs::path& path) {
  if (auto real = platform::resolved_path(path)) return *real;
  return path.lexically_normal();
}

std::optional<std::string> probe_supervisor(const std::optional<fs::path>& program) {
  if (!program) return std::string(kVaultSupervisorProgram) + " is not beside the daemon";
  platform::SpawnOptions options;
  options.program = *program;
  options.args = {"--probe"};
  options.out = platform::Stdio::null;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options, kProbeLimit);
  if (run && run->status.success()) return std::nullopt;
  std::string said = run ? run->err : run.error().display();
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  return said.empty() ? std::string("the supervisor's probe failed") : said;
}

// The roots the plan's writable folders are judged below: the vault, and
// the outermost of those outside it.
std::vector<fs::path> supervised_roots(const platform::SandboxPlan& plan, const fs::path& vault) {
  std::vector<fs::path> roots;
  for (const fs::path& folder : plan.writable) {
    const auto root = keeper_root_of(folder, vault, plan.writable);
    if (root && std::find(roots.begin(), roots.end(), *root) == roots.end()) roots.push_back(*root);
  }
  return roots;
}

void note_held(const std::string& text, const fs::path& vault) {
  if (!note_vault_keeping(text)) return;
  if (text.starts_with("supervisor"))
    log::info(kVaultSupervisorLog,
              "agents write {} under the supervisor of their system calls ({}): what would make a repository or "
              "plant an entry the person's tools load is refused before it exists",
              vault.string(), text.substr(std::string_view("supervisor: ").size()));
  else
    log::error(kVaultSupervisorLog, "agents get {} read-only ({})", vault.string(),
               text.substr(std::string_view("read-only: ").size()));
}

}  // namespace

std::optional<fs::path> vault_supervisor_program() {
  SupervisorSetting& setting = supervisor_setting();
  {
    std::lock_guard hold(setting.lock);
    if (setting.set) return setting.program;
  }
  return platform::find_program_beside_exe(kVaultSupervisorProgram);
}

void set_vault_supervisor_program(std::optional<fs::path> program) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  setting.set = program.has_value();
  setting.program = std::move(program);
  setting.probed = false;
}

std::optional<std::string> why_no_supervisor() {
  SupervisorSetting& setting = supervisor_setting();
  {
    std::lock_guard hold(setting.lock);
    if (setting.probed) return setting.why_not;
  }
  auto why = probe_supervisor(vault_supervisor_program());
  std::lock_guard hold(setting.lock);
  setting.probed = true;
  setting.why_not = why;
  return why;
}

void set_unjudged_writes_for_tests(bool unjudged) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  setting.unjudged = unjudged;
}

VaultWrites hold_vault_writes(platform::SandboxPlan& plan, const fs::path& vault, bool persons_session,
                              const FenceHost& host) {
  bool unjudged = false;
  {
    SupervisorSetting& setting = supervisor_setting();
    std::lock_guard hold(setting.lock);
    unjudged = setting.unjudged;
  }
  if (unjudged)
    return keep_writable_folders(plan, vault, persons_session, host) ? VaultWrites::keeper : VaultWrites::unjudged;
  std::string no_keeper;
  if (keep_writable_folders(plan, vault, persons_session, host, &no_keeper)) return VaultWrites::keeper;
  const fs::path real_vault = real_path_of(vault);
  const auto no_supervisor = why_no_supervisor();
  const auto program = vault_supervisor_program();
  if (!no_supervisor && program) {
    // The sandbox's first program is the supervisor's own.
    plan.shown.push_back(*program);
    note_held("supervisor: " + no_keeper, real_vault);
    return VaultWrites::supervisor;
  }
  // Nothing can judge what they make: they make nothing there (bound
  // read-only over themselves, the plan's other rules still hold).
  plan.read_only.insert(plan.read_only.end(), plan.writable.begin(), plan.writable.end());
  plan.served_from.clear();
  note_held("read-only: " + no_keeper + ", and " + no_supervisor.value_or("no supervisor") + "; " +
                std::string(kHowToLetThemWrite),
            real_vault);
  return VaultWrites::read_only;
}

void note_supervised_session(std::string_view session, bool supervised) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  if (supervised)
    setting.supervised.emplace(session);
  else if (auto it = setting.supervised.find(session); it != setting.supervised.end())
    setting.supervised.erase(it);
}

bool session_supervised(std::string_view session) {
  SupervisorSetting& setting = supervisor_setting();
  std::lock_guard hold(setting.lock);
  return setting.supervised.contains(session);
}

std::vector<std::string> supervised_command(const std::vector<std::string>& command, const platform::SandboxPlan& plan,
                                            const fs::path& vault, std::string_view session, bool persons_session,
                                            bool bound) {
  const auto program = vault_supervisor_program();
  std::vector<std::string> out = {program ? program->string() : std::string(kVaultSupervisorProgram),
                                  persons_session ? "--person" : "--round"};
  const fs::path logs = base::app_logs_dir();
  if (logs.is_absolute()) out.insert(out.end(), {"--log", (logs / base::kProgramLogFileName).string()});
  if (!session.empty()) out.insert(out.end(), {"--session", std::string(session)});
  if (bound) out.insert(out.end(), {"--bound-fd", std::to_string(kSupervisorBoundFd)});
  const fs::path real_vault = real_path_of(vault);
  out.insert(out.end(), {"--root", real_vault.string()});
  for (const fs::path& root : supervised_roots(plan, vault))
    if (root != real_vault) out.insert(out.end(), {"--outside", root.string()});
  out.emplace_back("--");
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

std::vector<std::string> supervised_inside(const std::vector<std::string>& command) {
  const auto program = vault_supervisor_program();
  std::vector<std::string> out = {program ? program->string() : std::string(kVaultSupervisorProgram), "--inside", "--"};
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

}  // namespace qm::agents
