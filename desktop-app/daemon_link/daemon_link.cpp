#include "desktop-app/daemon_link/daemon_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/build_info.h"
#include "base/paths.h"
#include "base/text.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_life.h"
#include "platform/processes.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kDaemonImageNames[] = {"tallyfernd", "quillmoor-daemon", "quillmoor_daemon"};
constexpr std::string_view kDaemonChildNames[] = {"vudu", "ffmpeg"};

void log_daemon(std::string_view message) { append_app_log("daemon", message); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// `rest` is ".old-" and one or more digits, with the name before it.
bool is_replaced_suffix(std::string_view rest) {
  if (!rest.starts_with(".old-") || rest.size() <= 5) return false;
  for (char c : rest.substr(5))
    if (c < '0' || c > '9') return false;
  return true;
}

bool matches_image(std::string_view lowered, std::string_view name) {
  if (lowered == name) return true;
  return lowered.starts_with(name) && is_replaced_suffix(lowered.substr(name.size()));
}

// The executable's file name of a running process, " (deleted)" stripped.
std::optional<std::string> image_name_of(std::uint32_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::nullopt;
  std::string name = exe.filename().string();
  if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
  return name;
}

std::optional<std::string> image_path_of(std::uint32_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::nullopt;
  return exe.string();
}

long long elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Polls `gone` every `poll` for at most `limit`; true once it says so.
template <class Gone>
bool wait_until_gone(Gone gone, const LinkTiming& timing) {
  const auto end = Clock::now() + timing.stop_limit;
  while (!gone()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(timing.stop_poll);
  }
  return true;
}

// ---- ensure_daemon's steps ----

// An answering daemon: its pid and build, from the /status reply.
struct Answer {
  std::optional<std::uint32_t> pid;
  std::optional<std::string> build;
};

std::optional<Answer> probe(const fs::path& root) {
  const auto port = app_read_daemon_port(root);
  if (!port) return std::nullopt;
  auto text = daemon_get_json(*port, models::routes::kStatusView.path);
  if (!text) return std::nullopt;
  auto value = status_object(*text);
  if (!value) {
    // A stranger on the port is never taken for the vault's daemon: the
    // vault's own is started, and its port file replaces the stale one.
    log_daemon(
        fmt::format("port {} answers /status, but not as the daemon (its reply is no JSON object); "
                    "starting the vault's own",
                    *port));
    return std::nullopt;
  }
  Answer answer;
  answer.pid = status_pid(*value);
  // The build is read from the reply in hand: /status carries git_commit.
  if (auto status = codec::read_from_value<models::DaemonStatus>(std::move(*value))) answer.build = status->git_commit;
  return answer;
}

// True when the answering daemon was adopted (or used without holding it).
bool adopt_or_replace(daemon::Owned& owned, const Answer& answer, const LinkOptions& options) {
  if (!answer.pid) {
    log_daemon("adopted the daemon already answering; /status gave no pid, so it is not held");
    return true;
  }
  const std::string own = options.own_build.empty() ? std::string(build_info::commit()) : options.own_build;
  if (std::getenv("FENNICK_DAEMON") == nullptr && !daemon_build_matches(own, answer.build)) {
    log_daemon(fmt::format("the daemon already answering (pid {}) is build {}, not this app's {}; replacing it",
                           *answer.pid, answer.build.value_or(""), own));
    stop_adopted_daemon(*answer.pid, options.timing);
    return false;
  }
  const bool has_child = owned.child.get() != nullptr;
  if (!has_child) owned.adopted.set({.held = true, .pid = *answer.pid});
  log_daemon(fmt::format("adopted the daemon already answering (pid {})", *answer.pid));
  return true;
}

void rename_settings_folder(const fs::path& root) {
  std::error_code ec;
  const bool old_there = fs::exists(root / ".quillmoor", ec);
  const bool new_there = fs::exists(root / base::kVaultSettingsFolder, ec);
  if (old_there && new_there) {
    append_app_log("vault", fmt::format("{} has both .quillmoor and {}; leaving both alone", root.string(),
                                        base::kVaultSettingsFolder));
    return;
  }
  if (!old_there) return;
  auto moved = base::rename_vault_config_dir(root);
  if (moved && *moved) {
    append_app_log("vault", fmt::format("renamed the vault's .quillmoor to {}", base::kVaultSettingsFolder));
  } else if (!moved) {
    append_app_log("vault", fmt::format("could not rename .quillmoor to {}: {}", base::kVaultSettingsFolder,
                                        moved.error().display()));
  }
}

// daemon.log in the log folder, rolled to daemon.log.old beyond 32 MiB.
fs::path roll_daemon_log() {
  const fs::path folder = app_logs_folder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path log = folder / "daemon.log";
  const auto size = fs::file_size(log, ec);
  if (!ec && size > kDaemonLogRollBytes) {
    const fs::path old = folder / "daemon.log.old";
    fs::rename(log, old, ec);
    if (!ec) {
      append_app_log("log", fmt::format("rolled {} bytes to {}", size, old.filename().string()));
    } else {
      append_app_log(
          "log", fmt::format("could not roll {} ({}) — it will keep growing", log.filename().string(), ec.message()));
    }
  }
  return log;
}

// Where this start's own lines begin in daemon.log.
struct StartedLog {
  fs::path path;
  std::uintmax_t from = 0;
};

qm::Result<StartedLog> start_daemon_process(daemon::Owned& owned, const fs::path& root) {
  auto exe = find_daemon_exe();
  if (!exe) return qm::fail(exe.error());
  StartedLog log{.path = roll_daemon_log()};
  auto out = open_daemon_log(log.path);
  if (!out) return qm::fail(out.error().context("daemon.log"));
  platform::Fd out_fd(*out);
  if (struct stat st{}; ::fstat(out_fd.get(), &st) == 0) log.from = static_cast<std::uintmax_t>(st.st_size);
  platform::Fd err_fd(::fcntl(out_fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!err_fd) return qm::fail(std::string("daemon.log (stderr handle): ") + std::strerror(errno));
  platform::SpawnOptions spawn;
  spawn.program = *exe;
  spawn.args = {"daemon"};
  spawn.env = {{"QM_CONFIG_DIR", base::vault_config_dir(base::canonical_vault_root(root)).string()},
               {"QM_APP_PID", std::to_string(::getpid())}};
  spawn.out = platform::Stdio::descriptor;
  spawn.out_descriptor = out_fd.get();
  spawn.err = platform::Stdio::descriptor;
  spawn.err_descriptor = err_fd.get();
  // It ends by itself when this copy ends (QM_APP_PID), after a clean stop,
  // rather than by a kill the moment this process dies.
  spawn.outlives_parent = true;
  auto child = platform::Child::spawn(spawn);
  if (!child) return qm::fail(fmt::format("spawn {}: {}", exe->string(), child.error().display()));
  log_daemon(fmt::format("started pid {}", child->pid()));
  // A process held before is released, not stopped; it is still this
  // copy's child, so it is waited for when it ends (else it would stay
  // behind as a defunct process for as long as this copy runs).
  auto started = std::make_shared<platform::Child>(std::move(*child));
  if (auto before = owned.child.take(); before != nullptr) {
    std::thread([before = std::move(before)] { before->wait(); }).detach();
  }
  owned.child.set(std::move(started));
  owned.adopted.set({});
  return log;
}

// The message of a log line ("<time>  WARN <target>: <message>"), none for
// a line of another form.
std::optional<std::string_view> warning_of(std::string_view line) {
  for (std::string_view level : {"  WARN ", "  ERROR "}) {
    const std::size_t at = line.find(level);
    if (at == std::string_view::npos) continue;
    const std::size_t colon = line.find(": ", at + level.size());
    if (colon != std::string_view::npos) return base::trim(line.substr(colon + 2));
  }
  return std::nullopt;
}

// What a daemon that ended at its start said last: its last warning or
// error, else its last line; empty when it wrote nothing.
std::string last_words_in(const StartedLog& log) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(log.path, ec);
  if (ec || size <= log.from) return "";
  constexpr std::uintmax_t kTail = 16384;
  const std::uintmax_t from = std::max(log.from, size > kTail ? size - kTail : 0);
  std::ifstream in(log.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(from));
  std::string text(static_cast<std::size_t>(size - from), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  std::string last, warning;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view trimmed = base::trim(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (trimmed.empty()) continue;
    last = std::string(trimmed);
    if (auto said = warning_of(trimmed)) warning = std::string(*said);
  }
  return base::lossy_utf8(warning.empty() ? last : warning);
}

// The exit of the started daemon when it has ended, none while it runs.
std::optional<platform::ExitStatus> started_daemon_ended(daemon::Owned& owned) {
  return owned.child.with([](std::shared_ptr<platform::Child>& child) -> std::optional<platform::ExitStatus> {
    if (child == nullptr || child->is_running()) return std::nullopt;
    return child->exit_status().value_or(platform::ExitStatus{});
  });
}

// Waits for the started daemon's answer; a daemon that ends before it
// answers ends the wait at once, told with what it said last.
qm::Result<void> wait_for_answer(daemon::Owned& owned, const StartedLog& log, const LinkTiming& timing) {
  for (int round = 0; round < timing.start_rounds; ++round) {
    std::this_thread::sleep_for(timing.start_poll);
    if (daemon_answers()) return {};
    if (const auto ended = started_daemon_ended(owned)) {
      const std::string how =
          ended->signal != 0 ? fmt::format("signal {}", ended->signal) : fmt::format("exit status {}", ended->code);
      const std::string words = last_words_in(log);
      return qm::fail(fmt::format("the daemon stopped as it started ({}){} — its log is in {}", how,
                                  words.empty() ? std::string() : ": " + words, app_logs_folder().string()));
    }
  }
  return qm::fail(fmt::format("the daemon did not answer within 30s — its log is in {}", app_logs_folder().string()));
}

qm::Result<FirstRunFacts> ensure_steps(daemon::Owned& owned, const LinkOptions& options) {
  const fs::path root = vault_root_dir();
  rename_settings_folder(root);
  // A daemon writes its settings and its folders where it runs: it runs only
  // on a vault whose first run has made them, never on a folder of the
  // person's, one that has gone away, or one it cannot write.
  if (const VaultLook look = look_at_open_vault(); !daemon_may_start(look.life)) {
    log_daemon(fmt::format("not started: the vault folder is {}", vault_life_name(look.life)));
    return qm::fail(vault_life_refusal(look, root));
  }
  if (auto answer = probe(root); answer && adopt_or_replace(owned, *answer, options)) return first_run_facts();
  auto started = start_daemon_process(owned, root);
  if (!started) return qm::fail(started.error());
  if (auto answered = wait_for_answer(owned, *started, options.timing); !answered) return qm::fail(answered.error());
  return first_run_facts();
}

void signal_child_processes(std::uint32_t pid) {
  for (const platform::ProcessFacts& facts : platform::process_snapshot()) {
    if (facts.parent_pid != static_cast<std::int64_t>(pid) || !facts.exe) continue;
    const std::string name = ascii_lower(facts.exe->filename().string());
    if (std::ranges::find(kDaemonChildNames, name) == std::end(kDaemonChildNames)) continue;
    auto handle = platform::ProcessHandle::open(facts.pid);
    if (!handle) continue;
    const bool ended = handle->send_signal(SIGKILL).has_value();
    log_daemon(fmt::format("stopped the daemon's {} (pid {}): {}", name, facts.pid, ended ? "ok" : "refused"));
  }
}

}  // namespace

// ---- Owned ----

std::unique_lock<std::mutex> try_start_lock(daemon::Owned& owned) {
  return std::unique_lock<std::mutex>(owned.start_lock, std::try_to_lock);
}

void record_daemon_restart(daemon::Owned& owned, std::uint64_t unix_secs) {
  owned.restarts.with([&](auto& times) { times.push_back(unix_secs); });
}

void clear_daemon_restarts(daemon::Owned& owned) {
  owned.paused_since.set(std::nullopt);
  owned.restarts.set({});
  owned.last_error.set(std::nullopt);
}

void set_daemon_flag(daemon::Owned& owned, bool stopped_on_purpose) {
  owned.stopped_on_purpose.set(stopped_on_purpose);
}
bool daemon_flag(daemon::Owned& owned) { return owned.stopped_on_purpose.get(); }
std::optional<std::uint64_t> daemon_paused_since(daemon::Owned& owned) { return owned.paused_since.get(); }
std::optional<std::string> daemon_last_start_error(daemon::Owned& owned) { return owned.last_error.get(); }

OwnedPid owned_daemon_pid(daemon::Owned& owned) {
  return owned.child.with([](std::shared_ptr<platform::Child>& child) {
    if (child == nullptr || !child->is_running()) return OwnedPid{};
    return OwnedPid{.running = true, .pid = static_cast<std::uint32_t>(child->pid())};
  });
}

bool daemon_is_ours(daemon::Owned& owned) {
  if (owned_daemon_pid(owned).running) return true;
  return owned.adopted.get().held;
}

// ---- The link ----

std::optional<std::uint32_t> status_pid(const json::Value& status) {
  auto glance = codec::read_from_value<models::StatusGlance>(json::Value(status));
  if (!glance || !glance->pid || *glance->pid < 0 || *glance->pid > 0xFFFFFFFFll) return std::nullopt;
  return static_cast<std::uint32_t>(*glance->pid);
}

bool daemon_build_matches(std::string_view own, std::optional<std::string_view> daemon_build) {
  if (!daemon_build) return true;
  const std::string theirs = ascii_lower(base::trim(*daemon_build));
  const std::string ours = ascii_lower(base::trim(own));
  if (theirs.empty() || theirs == "unknown" || ours == "unknown") return true;
  const std::size_t n = std::min(theirs.size(), ours.size());
  return theirs.compare(0, n, ours, 0, n) == 0;
}

bool is_daemon_image_name(std::string_view name) {
  const std::string lowered = ascii_lower(name);
  for (std::string_view image : kDaemonImageNames) {
    // Also as named with ".exe" on the system these names come from.
    if (matches_image(lowered, image) || matches_image(lowered, std::string(image) + ".exe")) return true;
  }
  return false;
}

qm::Result<FirstRunFacts> ensure_daemon(daemon::Owned& owned, const LinkOptions& options) {
  auto facts = ensure_steps(owned, options);
  owned.last_error.set(facts ? std::nullopt : std::optional<std::string>(facts.error().display()));
  return facts;
}

void stop_daemon_children(std::uint32_t pid) { signal_child_processes(pid); }

void stop_adopted_daemon(std::uint32_t pid, const LinkTiming& timing) {
  stop_daemon_children(pid);
  auto handle = platform::ProcessHandle::open(pid);
  if (!handle || handle->has_exited()) {
    log_daemon(fmt::format("adopted pid {} is already gone", pid));
    return;
  }
  const auto name = image_name_of(pid);
  if (!name || !is_daemon_image_name(*name)) {
    log_daemon(fmt::format("adopted pid {} is now {}, not our daemon — left alone", pid,
                           image_path_of(pid).value_or("a program whose path cannot be read")));
    return;
  }
  const auto began = Clock::now();
  if (auto sent = handle->send_signal(SIGTERM); !sent) {
    log_daemon(fmt::format("terminate adopted pid {}: {}", pid, sent.error().display()));
  }
  if (wait_until_gone([&] { return handle->has_exited(); }, timing)) {
    log_daemon(fmt::format("stopped adopted pid {} in {}ms", pid, elapsed_ms(began)));
  } else {
    log_daemon(fmt::format("adopted pid {} still running after {}ms", pid, elapsed_ms(began)));
    (void)handle->send_signal(SIGKILL);
  }
}

namespace {

void stop_child(platform::Child& child, const LinkTiming& timing) {
  const auto pid = static_cast<std::uint32_t>(child.pid());
  stop_daemon_children(pid);
  const auto began = Clock::now();
  if (child.is_running() && ::kill(child.pid(), SIGTERM) != 0 && errno != ESRCH) {
    log_daemon(fmt::format("terminate pid {}: {}", pid, std::strerror(errno)));
  }
  if (wait_until_gone([&] { return !child.is_running(); }, timing)) {
    log_daemon(fmt::format("stopped pid {} in {}ms", pid, elapsed_ms(began)));
  } else {
    log_daemon(fmt::format("pid {} still running after {}ms — exiting anyway", pid, elapsed_ms(began)));
    child.kill_and_wait();
  }
}

}  // namespace

void stop_owned_daemon(daemon::Owned& owned, const LinkTiming& timing) {
  if (auto child = owned.child.take(); child != nullptr) {
    stop_child(*child, timing);
    return;
  }
  const daemon::Adopted adopted = owned.adopted.take();
  if (adopted.held) {
    stop_adopted_daemon(adopted.pid, timing);
  } else {
    log_daemon("nothing to stop — we hold no daemon");
  }
}

void stop_daemon_on_quit(daemon::Owned& owned, const LinkTiming& timing) {
  if (auto child = owned.child.take(); child != nullptr) {
    stop_child(*child, timing);
    return;
  }
  // Taken, so that a second quit says nothing more.
  if (const daemon::Adopted adopted = owned.adopted.take(); adopted.held) {
    log_daemon(fmt::format("leaving the adopted daemon (pid {}) running", adopted.pid));
  }
}

bool daemon_answers() {
  const auto port = app_read_daemon_port(vault_root_dir());
  return port && daemon_status_on(*port).has_value();
}

std::vector<std::string> round_session_names(const std::vector<json::Value>& sessions) {
  std::vector<std::string> names;
  names.reserve(sessions.size());
  for (const json::Value& one : sessions) {
    auto name = codec::read_from_value<std::string>(one);
    if (!name) return {};
    names.push_back(std::move(*name));
  }
  return names;
}

DreamerSessions dreamer_sessions() {
  // The count is of the list as it came (an entry that is no name still
  // counts as a session) but for the first run's steps: the install and the
  // sign-in the person runs in a terminal of their own, which are no round.
  auto view = daemon_get(models::routes::kDreamerSessionsView);
  if (!view) return {};
  return {.answered = true, .count = static_cast<std::size_t>(std::ranges::count_if(view->sessions, [](const auto& s) {
                              return !s.is_string() || !s.as_string().view().starts_with(kFirstRunStepPrefix);
                            }))};
}

}  // namespace qm::desktop
