#include "core-lib/integrations/fence/round_limits.h"

#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core-lib/integrations/fence/helper_tending.h"
#include "core-lib/integrations/fence/round_fence.h"
#include "core-lib/integrations/fence/round_limits_watch.h"
#include "platform/child_process.h"

namespace qm::agents {
namespace fs = std::filesystem;
namespace {

const fs::path kCgroupMount = "/sys/fs/cgroup";
// A round's cgroup still empty this long after it was made belongs to a
// round that ended (or never started): a later start removes it.
constexpr auto kEmptyCgroupAge = std::chrono::minutes(1);

std::string read_small_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::optional<std::uint64_t> number_in(const fs::path& path) {
  std::istringstream in(read_small_file(path));
  std::uint64_t value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

std::uint64_t share_of(std::uint64_t most, const fs::path& computers) {
  const auto machine = number_in(computers);
  if (!machine) return most;
  return std::max<std::uint64_t>(1, std::min(most, *machine / kRoundInotifyShareDivisor));
}

std::atomic<bool> cgroups_allowed{true};

std::optional<std::uint64_t> memory_share() {
  std::istringstream in(read_small_file("/proc/meminfo"));
  for (std::string key; in >> key;) {
    std::uint64_t kib = 0;
    if (key == "MemTotal:" && in >> kib) return kib * 1024 / kRoundMemoryShareDivisor;
    in.ignore(1 << 10, '\n');
  }
  return std::nullopt;
}

// The daemon's own cgroup in each hierarchy of /proc/self/cgroup: by the
// controllers' names ("pids", "memory"), and "" for the unified one.
std::vector<std::pair<std::string, std::string>> own_cgroups() {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream in(read_small_file("/proc/self/cgroup"));
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find(':');
    const auto second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    out.emplace_back(line.substr(first + 1, second - first - 1), line.substr(second + 1));
  }
  return out;
}

bool lists(const std::string& words, std::string_view word) {
  std::istringstream in(words);
  for (std::string w; in >> w;)
    if (w == word) return true;
  std::istringstream commas(words);
  for (std::string w; std::getline(commas, w, ',');)
    if (w == word) return true;
  return false;
}

// Empty cgroups of rounds that ended: rmdir removes a cgroup only when no
// task is left in it.
void prune_ended(const fs::path& parent, std::string_view keep) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || it->path().filename() == keep) continue;
    const auto made = fs::last_write_time(it->path(), kind);
    if (!kind && now - made > kEmptyCgroupAge) (void)::rmdir(it->path().c_str());
  }
}

// The round's folder below `parent`, made fresh.
std::optional<fs::path> made_round_cgroup(const fs::path& parent, std::string_view session) {
  std::error_code ec;
  fs::create_directory(parent, ec);
  if (!fs::is_directory(parent, ec)) return std::nullopt;
  prune_ended(parent, session);
  const fs::path own = parent / std::string(session);
  (void)::rmdir(own.c_str());  // an empty one of an earlier round of the name
  if (::mkdir(own.c_str(), 0755) != 0) return std::nullopt;
  return own;
}

void add_cgroup(RoundLimits& limits, const fs::path& own, bool tasks, bool memory, std::string_view memory_file,
                std::optional<std::uint64_t> bytes) {
  bool used = false;
  if (tasks && limits.tasks_by != RoundLimits::TasksBy::cgroup &&
      write_text(own / "pids.max", std::to_string(limits.tasks))) {
    limits.tasks_by = RoundLimits::TasksBy::cgroup;
    used = true;
  }
  if (memory && !limits.memory && bytes && write_text(own / std::string(memory_file), std::to_string(*bytes))) {
    limits.memory = bytes;
    limits.memory_by = RoundLimits::MemoryBy::cgroup;
    used = true;
  }
  if (used)
    limits.cgroups.push_back(own);
  else
    (void)::rmdir(own.c_str());
}

void make_cgroups(RoundLimits& limits, std::string_view session, std::optional<std::uint64_t> bytes) {
  std::error_code ec;
  const auto own = own_cgroups();
  if (fs::exists(kCgroupMount / "cgroup.controllers", ec)) {
    // One hierarchy: a cgroup that holds tasks cannot hand controllers to
    // cgroups below it, so the rounds' folder lies at its top, where
    // the controllers are handed down.
    const std::string controllers = read_small_file(kCgroupMount / "cgroup.controllers");
    const bool tasks = lists(controllers, "pids"), memory = lists(controllers, "memory");
    if (!tasks && !memory) return;
    const std::string enable = std::string(tasks ? "+pids " : "") + (memory ? "+memory" : "");
    const fs::path parent = kCgroupMount / std::string(kRoundsCgroupName);
    (void)write_text(kCgroupMount / "cgroup.subtree_control", enable);
    fs::create_directory(parent, ec);
    if (!write_text(parent / "cgroup.subtree_control", enable)) return;
    if (auto made = made_round_cgroup(parent, session)) add_cgroup(limits, *made, tasks, memory, "memory.max", bytes);
    return;
  }
  // A hierarchy a controller: the round's below the daemon's own, inside
  // whatever holds the daemon.
  for (const auto& [names, path] : own) {
    const bool tasks = lists(names, "pids"), memory = lists(names, "memory");
    if (!tasks && !memory) continue;
    const fs::path mount = kCgroupMount / (tasks ? "pids" : "memory");
    if (!fs::exists(mount / "cgroup.procs", ec)) continue;
    const fs::path parent = mount / fs::path(path).relative_path() / std::string(kRoundsCgroupName);
    if (auto made = made_round_cgroup(parent, session))
      add_cgroup(limits, *made, tasks, memory, "memory.limit_in_bytes", bytes);
  }
}

// systemd-run's words that start a program in a transient scope of the
// person's systemd user manager with MemoryMax at `bytes`, where such a
// scope holds: a user manager runs for this user (not root) and has the
// memory controller handed to it. Looked at once a process (one scope made
// and checked); only the system's own systemd-run is run.
std::optional<std::vector<std::string>> user_scope_command(std::uint64_t bytes) {
  static std::once_flag once;
  static std::optional<std::pair<std::string, std::string>> runner;  // systemd-run, the runtime folder
  std::call_once(once, [] {
    const uid_t uid = ::getuid();
    if (uid == 0) return;
    std::error_code ec;
    std::string program;
    for (const char* candidate : {"/usr/bin/systemd-run", "/bin/systemd-run"})
      if (program.empty() && fs::exists(candidate, ec)) program = candidate;
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtime = given && *given ? given : "/run/user/" + std::to_string(uid);
    if (program.empty() || !fs::exists(fs::path(runtime) / "systemd" / "private", ec)) return;
    const std::string user = std::to_string(uid);
    const fs::path manager = kCgroupMount / "user.slice" / ("user-" + user + ".slice") / ("user@" + user + ".service");
    if (!lists(read_small_file(manager / "cgroup.controllers"), "memory")) return;
    // The scope must take the property and the program must run in it.
    platform::SpawnOptions probe;
    probe.program = "/usr/bin/env";
    probe.args = {"XDG_RUNTIME_DIR=" + runtime,
                  program,
                  "--user",
                  "--scope",
                  "--quiet",
                  "--collect",
                  "-p",
                  "MemoryMax=1G",
                  "--",
                  "/bin/true"};
    probe.out = probe.err = platform::Stdio::null;
    if (auto ran = platform::run_captured(probe, std::chrono::seconds(10)); ran && ran->status.success())
      runner = std::pair{program, runtime};
  });
  if (!runner) return std::nullopt;
  return std::vector<std::string>{
      "/usr/bin/env", "XDG_RUNTIME_DIR=" + runner->second,  runner->first, "--user", "--scope", "--quiet", "--collect",
      "-p",           "MemoryMax=" + std::to_string(bytes), "--"};
}

std::string bytes_text(std::uint64_t bytes) {
  return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / static_cast<double>(1ull << 30));
}

HelperProgram& launcher_program() {
  static HelperProgram program(kRoundLimitsProgram, HelperProgram::None::beside);
  return program;
}

struct NumbersSetting {
  std::mutex lock;
  std::optional<RoundLimitNumbers> numbers;
};
NumbersSetting& numbers_setting() {
  static NumbersSetting setting;
  return setting;
}

std::atomic<std::uint64_t> memory_ceiling_set{0};

RoundLimitNumbers limit_numbers() {
  NumbersSetting& setting = numbers_setting();
  std::lock_guard hold(setting.lock);
  RoundLimitNumbers numbers = setting.numbers.value_or(
      RoundLimitNumbers{kRoundMostTasks, kRoundMostInotifyInstances, kRoundMostInotifyWatches, 0});
  if (!numbers.memory) numbers.memory = memory_ceiling_set.load();
  return numbers;
}

}  // namespace

void set_round_cgroups_allowed(bool allowed) { cgroups_allowed = allowed; }

void set_round_memory_ceiling(std::uint64_t bytes) { memory_ceiling_set = bytes; }

void set_round_limit_numbers(std::optional<RoundLimitNumbers> numbers) {
  NumbersSetting& setting = numbers_setting();
  std::lock_guard hold(setting.lock);
  setting.numbers = numbers;
}

RoundLimits prepare_round_limits(std::string_view session) {
  const RoundLimitNumbers numbers = limit_numbers();
  RoundLimits limits;
  limits.tasks = numbers.tasks;
  limits.inotify_instances = share_of(numbers.inotify_instances, "/proc/sys/fs/inotify/max_user_instances");
  limits.inotify_watches = share_of(numbers.inotify_watches, "/proc/sys/fs/inotify/max_user_watches");
  const std::optional<std::uint64_t> memory = numbers.memory ? std::optional(numbers.memory) : memory_share();
  const bool allowed = cgroups_allowed.load();
  if (allowed && !session.empty() && session.find('/') == std::string_view::npos && session != "." && session != "..")
    make_cgroups(limits, session, memory);
  if (limits.tasks_by != RoundLimits::TasksBy::cgroup)
    limits.tasks_by = ::getuid() == 0 ? RoundLimits::TasksBy::none : RoundLimits::TasksBy::rlimit;
  if (!limits.memory && memory) {
    limits.memory = memory;
    if (auto scope = allowed ? user_scope_command(*memory) : std::nullopt) {
      limits.memory_by = RoundLimits::MemoryBy::user_scope;
      limits.scope_command = std::move(*scope);
    } else {
      limits.memory_by = RoundLimits::MemoryBy::rlimit;
    }
  }
  return limits;
}

std::string round_limits_text(const RoundLimits& limits) {
  std::string out;
  switch (limits.tasks_by) {
    case RoundLimits::TasksBy::cgroup:
      out = fmt::format("tasks {} (its cgroup's pids.max)", limits.tasks);
      break;
    case RoundLimits::TasksBy::rlimit:
      out = fmt::format("tasks {} (RLIMIT_NPROC)", limits.tasks);
      break;
    case RoundLimits::TasksBy::none:
      out = "no limit on tasks (no cgroup could be made, and RLIMIT_NPROC does not hold for root)";
      break;
  }
  const std::string memory = limits.memory ? bytes_text(*limits.memory) : std::string();
  switch (limits.memory_by) {
    case RoundLimits::MemoryBy::cgroup:
      out += fmt::format(", memory {} (its cgroup)", memory);
      break;
    case RoundLimits::MemoryBy::user_scope:
      out += fmt::format(", memory {} (MemoryMax of a systemd user scope of its own)", memory);
      break;
    case RoundLimits::MemoryBy::rlimit:
      out += fmt::format(
          ", memory {} (the daemon's watch of all its processes and temporary folders, and RLIMIT_DATA a process: no "
          "cgroup or systemd scope could be had)",
          memory);
      break;
    case RoundLimits::MemoryBy::none:
      out += ", no limit on memory (the machine's memory is not known)";
      break;
  }
  out += fmt::format(", inotify {} instances and {} watches (its own user namespace)", limits.inotify_instances,
                     limits.inotify_watches);
  if (limits.guard)
    out += "; it writes the vault directly, so its launcher pauses it while no daemon watches what it makes";
  return out;
}

std::vector<std::string> limited_round_command(const RoundLimits& limits, const fs::path& launcher,
                                               const std::optional<fs::path>& call_policy,
                                               const std::vector<std::string>& command,
                                               const std::optional<fs::path>& sandbox_options) {
  std::vector<std::string> out;
  if (limits.memory_by == RoundLimits::MemoryBy::user_scope) out = limits.scope_command;
  out.push_back(launcher.string());
  for (const fs::path& cgroup : limits.cgroups) out.insert(out.end(), {"--cgroup", cgroup.string()});
  // Set for root too, where it holds nothing: the same namespace either way.
  out.insert(out.end(),
             {"--processes", std::to_string(limits.tasks), "--inotify-instances",
              std::to_string(limits.inotify_instances), "--inotify-watches", std::to_string(limits.inotify_watches)});
  if (limits.memory_by == RoundLimits::MemoryBy::rlimit && limits.memory)
    out.insert(out.end(), {"--data", std::to_string(*limits.memory)});
  if (call_policy) out.insert(out.end(), {"--call-policy", call_policy->string()});
  if (sandbox_options) out.insert(out.end(), {"--sandbox-options", sandbox_options->string()});
  if (limits.pid_file) out.insert(out.end(), {"--pid-file", limits.pid_file->string()});
  if (limits.ends_with_fd) {
    out.insert(out.end(), {"--ends-with-fd", std::to_string(*limits.ends_with_fd)});
    if (limits.end_record) out.insert(out.end(), {"--end-record", limits.end_record->string()});
  }
  if (const auto& guard = limits.guard) {
    out.insert(out.end(), {"--freeze-without-watch", guard->announcement.string(), "--watcher", guard->watcher});
    if (!guard->waiting_words.empty() && !guard->tmux.empty()) {
      out.insert(out.end(), {"--waiting-words", guard->waiting_words.string(), "--tmux", guard->tmux});
      if (!guard->settings.empty()) out.insert(out.end(), {"--settings", guard->settings.string()});
    }
  }
  out.emplace_back("--");
  out.insert(out.end(), command.begin(), command.end());
  return out;
}

namespace {

// Removes the round's cgroups, and the rounds' folder once no round's is
// left in it (the next round makes it again). With `wait_for_last_tasks`
// a cgroup still busy is tried again for a few moments: the round's last
// tasks may still be ending when its first one has.
void release_cgroups(std::string_view session, bool wait_for_last_tasks) {
  if (session.empty() || session.find('/') != std::string_view::npos) return;
  const auto release = [&](const fs::path& parent) {
    const fs::path own = parent / std::string(session);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::rmdir(own.c_str()) != 0 && errno == EBUSY && wait_for_last_tasks &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)::rmdir(parent.c_str());
  };
  std::error_code ec;
  if (fs::exists(kCgroupMount / "cgroup.controllers", ec)) {
    release(kCgroupMount / std::string(kRoundsCgroupName));
    return;
  }
  for (const auto& [names, path] : own_cgroups())
    for (std::string_view controller : {"pids", "memory"})
      if (lists(names, controller))
        release(kCgroupMount / std::string(controller) / fs::path(path).relative_path() /
                std::string(kRoundsCgroupName));
}

}  // namespace

void release_round_limits(std::string_view session) {
  stop_watching_round_memory(session);
  release_cgroups(session, true);
}

void release_round_limits_left_empty(std::string_view session) {
  stop_watching_round_memory(session);
  release_cgroups(session, false);
}

void release_round_limits_named_with(std::string_view part) {
  if (part.empty()) return;
  std::vector<fs::path> parents = {kCgroupMount / std::string(kRoundsCgroupName)};
  for (const auto& [names, path] : own_cgroups())
    for (std::string_view controller : {"pids", "memory"})
      if (lists(names, controller))
        parents.push_back(kCgroupMount / std::string(controller) / fs::path(path).relative_path() /
                          std::string(kRoundsCgroupName));
  std::vector<std::string> sessions;
  for (const fs::path& parent : parents) {
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code kind;
      if (it->is_directory(kind) && name.find(part) != std::string::npos &&
          std::find(sessions.begin(), sessions.end(), name) == sessions.end())
        sessions.push_back(name);
    }
  }
  for (const std::string& session : sessions) release_round_limits(session);
}

std::optional<fs::path> round_limits_program() { return launcher_program().get(); }

void set_round_limits_program(std::optional<fs::path> program) { launcher_program().set(std::move(program)); }

}  // namespace qm::agents
