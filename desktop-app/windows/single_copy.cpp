#include "desktop-app/windows/single_copy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core-lib/services/vault/open_vault.h"
#include "base/paths.h"
#include "decisions/desktop_choices.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/daemon_link/daemon_link.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/proc_files.h"
#include "platform/processes.h"
#include "platform/unix_socket.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

constexpr std::string_view kProductWord = "Tallyfern";
constexpr std::size_t kWordLimit = 16;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::int64_t unix_now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The abstract address of `name`: a leading NUL, then the name's bytes.
std::optional<std::pair<sockaddr_un, socklen_t>> abstract_address(std::string_view name) {
  sockaddr_un address{};
  if (name.empty() || name.size() + 1 > sizeof(address.sun_path)) return std::nullopt;
  address.sun_family = AF_UNIX;
  address.sun_path[0] = '\0';
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return std::pair{address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// The link /proc shows for a process's executable, as it is (a deleted or
// replaced file ends in " (deleted)").
std::optional<std::string> exe_link(std::int64_t pid) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof(buffer) - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The time the file now at `path` was made: its birth time, or its
// modification time where the file system keeps no birth time.
std::optional<std::int64_t> file_birth_time(const fs::path& path) {
  struct statx facts {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &facts) != 0) return std::nullopt;
  if ((facts.stx_mask & STATX_BTIME) != 0 && facts.stx_btime.tv_sec > 0) return facts.stx_btime.tv_sec;
  if ((facts.stx_mask & STATX_MTIME) != 0) return facts.stx_mtime.tv_sec;
  return std::nullopt;
}

// Whether a process is still there and has not ended (a zombie has).
bool has_not_ended(std::int64_t pid) {
  const auto stat = platform::read_proc_stat(pid);
  return stat && stat->state != 'Z' && stat->state != 'X';
}

// The local data folder a process of ours uses, from its environment; none
// when the environment cannot be read or reads empty (as an ended one's).
std::optional<fs::path> data_folder_of(std::int64_t pid) {
  auto text = platform::read_proc_file("/proc/" + std::to_string(pid) + "/environ");
  if (!text || text->empty()) return std::nullopt;
  std::istringstream in(std::move(*text));
  std::optional<std::string> xdg, home;
  std::string entry;
  std::size_t read = 0;
  while (std::getline(in, entry, '\0') && (read += entry.size() + 1) <= (1u << 20)) {
    if (entry.starts_with("XDG_DATA_HOME=")) xdg = entry.substr(14);
    if (entry.starts_with("HOME=")) home = entry.substr(5);
  }
  return platform::local_data_folder_of(xdg, home);
}

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  const uid_t own = ::getuid();
  for (const platform::ProcessFacts& facts : platform::process_snapshot()) {
    if (!facts.exe) continue;
    // One primary copy per person: copies of other users do not count, nor
    // copies that keep their data elsewhere.
    struct stat owner {};
    if (::stat(("/proc/" + std::to_string(facts.pid)).c_str(), &owner) != 0 || owner.st_uid != own) continue;
    if (!shares_our_data(facts.pid)) continue;
    const auto args = facts.cmdline.empty() ? facts.cmdline.end() : facts.cmdline.begin() + 1;
    const bool vault_window = std::any_of(
        args, facts.cmdline.end(), [](const std::string& a) { return a == "--vault" || a.starts_with("--vault="); });
    const bool served = std::find(args, facts.cmdline.end(), std::string("--serve")) != facts.cmdline.end();
    out.push_back({facts.exe->filename().string(), facts.pid, facts.parent_pid, vault_window || served});
  }
  return out;
}

void force_end(std::int64_t pid) {
  if (auto handle = platform::ProcessHandle::open(pid)) (void)handle->send_signal(SIGKILL);
}

}  // namespace

std::string_view decision_name(GateDecision decision) {
  switch (decision) {
    case GateDecision::carry_on:
      return "CarryOn";
    case GateDecision::defer:
      return "Defer";
    case GateDecision::take_over:
      return "TakeOver";
  }
  return "Defer";
}

bool is_old_exe_name(std::string_view name) {
  const std::string low = lower(name);
  const auto at = low.rfind(".old-");
  if (at == std::string::npos || at == 0) return false;
  return all_digits(std::string_view(low).substr(at + 5));
}

std::string_view current_exe_name(std::string_view name) {
  if (!is_old_exe_name(name)) return name;
  return name.substr(0, lower(name).rfind(".old-"));
}

GateDecision decide_gate(const OtherCopy& other) {
  if (other.build) return decisions::is_older_build(*other.build) ? GateDecision::take_over : GateDecision::defer;
  if (is_old_exe_name(other.exe_name) || other.exe_replaced) return GateDecision::take_over;
  if (other.started_at && other.our_exe_born) {
    return *other.started_at + 60 < *other.our_exe_born ? GateDecision::take_over : GateDecision::defer;
  }
  return GateDecision::defer;
}

std::optional<std::int64_t> find_other_copy(const std::vector<ProcessEntry>& snapshot, std::string_view own_name,
                                            std::int64_t own_pid) {
  const std::string ours = lower(own_name);
  std::vector<std::int64_t> matches;
  for (const ProcessEntry& entry : snapshot) {
    if (lower(current_exe_name(entry.name)) == ours) matches.push_back(entry.pid);
  }
  for (const ProcessEntry& entry : snapshot) {
    if (lower(current_exe_name(entry.name)) != ours || entry.pid == own_pid || entry.parent == own_pid) continue;
    if (entry.vault_window) continue;
    if (std::ranges::find(matches, entry.parent) != matches.end()) continue;
    return entry.pid;
  }
  return std::nullopt;
}

// ---- running.json ----

std::optional<fs::path> running_json_path() { return services::running_app_record_path(); }

void write_running_json() {
  // The vault is what a command in a terminal acts on while this copy runs.
  const services::RunningAppRecord record{static_cast<std::uint64_t>(::getpid()),
                                          std::string(decisions::kDesktopBuildStamp), vault_root_dir().string()};
  if (auto written = services::write_running_app_record(record); !written)
    append_app_log("launch", "could not record this copy in running.json: " + written.error().display());
}

std::optional<std::string> recorded_build_of(std::int64_t pid) {
  auto record = services::read_running_app_record();
  if (!record || record->pid != static_cast<std::uint64_t>(pid)) return std::nullopt;
  return record->build;
}

// ---- Requests between copies ----

std::string quit_request_name(uid_t uid) {
  // The person's own copy answers on the plain name; a copy whose data lies
  // elsewhere (another HOME) answers on a name of its own, so it neither
  // quits nor raises the person's copy.
  static const std::string scope = [] {
    const auto data = platform::local_data_folder();
    const auto account = platform::account_home_folder();
    if (!data || !account || data->lexically_normal() == (*account / ".local/share").lexically_normal())
      return std::string();
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : data->lexically_normal().string()) hash = (hash ^ c) * 1099511628211ull;
    return fmt::format("-{:08x}", static_cast<std::uint32_t>(hash ^ (hash >> 32)));
  }();
  return fmt::format("{}-quit-on-request-{}{}", kProductWord, uid, scope);
}

std::string window_channel_name(uid_t uid, std::int64_t pid) {
  return fmt::format("{}-window-{}-{}", kProductWord, uid, pid);
}

bool peer_may_ask(std::optional<uid_t> peer, uid_t own) { return peer.has_value() && *peer == own; }

struct RequestListener::Impl {
  int socket = -1;
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
  std::function<void(std::string)> on_word;
  std::atomic<bool> refusal_logged{false};

  void serve() {
    while (true) {
      pollfd fds[2] = {{socket, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      const int peer = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      const bool allowed = peer_may_ask(platform::socket_peer_uid(peer), ::getuid());
      std::string word;
      if (allowed) word = read_word(peer);
      ::close(peer);
      if (!allowed) {
        // Said once: another user could otherwise fill the log.
        if (!refusal_logged.exchange(true)) append_app_log("launch", "refused a request from another user");
        continue;
      }
      if (word == "quit" || word == "raise") on_word(std::move(word));
    }
  }

  // One short line, read within a second.
  static std::string read_word(int fd) {
    std::string got;
    char buffer[kWordLimit];
    while (got.size() < kWordLimit) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      const ssize_t n = ::read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      if (got.find('\n') != std::string::npos) break;
    }
    if (const auto end = got.find('\n'); end != std::string::npos) got.resize(end);
    return got;
  }

  ~Impl() {
    if (stop_pipe[1] >= 0) (void)!::write(stop_pipe[1], "x", 1);
    if (thread.joinable()) thread.join();
    for (int fd : {socket, stop_pipe[0], stop_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

RequestListener::RequestListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RequestListener::~RequestListener() = default;

Result<std::unique_ptr<RequestListener>> RequestListener::start(std::string name,
                                                                std::function<void(std::string word)> on_word) {
  auto address = abstract_address(name);
  if (!address) return fail("the request channel's name is too long");
  auto impl = std::make_unique<Impl>();
  impl->on_word = std::move(on_word);
  impl->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl->socket < 0) return fail(fmt::format("socket: {}", std::strerror(errno)));
  if (::bind(impl->socket, reinterpret_cast<const sockaddr*>(&address->first), address->second) != 0) {
    return fail(fmt::format("cannot listen on {}: {}", name, std::strerror(errno)));
  }
  if (::listen(impl->socket, 8) != 0) return fail(fmt::format("listen: {}", std::strerror(errno)));
  if (::pipe2(impl->stop_pipe, O_CLOEXEC) != 0) return fail(fmt::format("pipe: {}", std::strerror(errno)));
  Impl* self = impl.get();
  impl->thread = std::thread([self] { self->serve(); });
  return std::unique_ptr<RequestListener>(new RequestListener(std::move(impl)));
}

Result<void> send_request(std::string_view name, std::string_view word) {
  auto address = abstract_address(name);
  if (!address) return fail("the request channel's name is too long");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(fmt::format("socket: {}", std::strerror(errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address->first), address->second) != 0) {
    return fail(fmt::format("nobody listens on {}: {}", name, std::strerror(errno)));
  }
  // A listener of another user could hold the name: it hears nothing.
  if (!peer_may_ask(platform::socket_peer_uid(fd), ::getuid())) return fail("the listener belongs to another user");
  const std::string line = std::string(word) + "\n";
  if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
    return fail(fmt::format("send: {}", std::strerror(errno)));
  }
  return {};
}

// ---- Processes ----

bool shares_our_data(std::int64_t pid) {
  static const std::optional<fs::path> ours = platform::local_data_folder();
  const auto theirs = data_folder_of(pid);
  if (!theirs) return has_not_ended(pid);
  if (!ours) return true;
  return theirs->lexically_normal() == ours->lexically_normal();
}

bool wait_for_process_exit(std::int64_t pid, std::chrono::milliseconds limit) {
  auto handle = platform::ProcessHandle::open(pid);
  if (!handle) return true;
  pollfd p{handle->fd(), POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!handle->has_exited()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    (void)::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
  }
  return true;
}

// ---- The gate ----

namespace {

OtherCopy facts_of_other(std::int64_t pid, const fs::path& our_exe) {
  OtherCopy other;
  other.pid = pid;
  other.build = recorded_build_of(pid);
  if (auto link = exe_link(pid)) {
    other.exe_replaced = link->ends_with(" (deleted)");
    other.exe_name = fs::path(other.exe_replaced ? link->substr(0, link->size() - 10) : *link).filename().string();
  }
  if (auto secs = platform::process_running_secs(pid)) other.started_at = unix_now() - static_cast<std::int64_t>(*secs);
  other.our_exe_born = file_birth_time(our_exe);
  return other;
}

// The older copy goes: asked, then ended by force; its daemons stop too.
// True when it has gone.
bool take_over_from(const OtherCopy& other, const GateOptions& options) {
  std::vector<std::uint32_t> daemons;
  for (const ProcessEntry& entry : list_processes()) {
    if (entry.parent == other.pid && is_daemon_image_name(entry.name))
      daemons.push_back(static_cast<std::uint32_t>(entry.pid));
  }
  (void)send_request(quit_request_name(::getuid()), "quit");
  if (!wait_for_process_exit(other.pid, options.quit_wait)) {
    append_app_log("launch", fmt::format("pid {} did not quit when asked; ending it", other.pid));
    force_end(other.pid);
  }
  const bool gone = wait_for_process_exit(other.pid, options.kill_wait);
  // The older copy's daemons: it may not have stopped them as it went.
  for (std::uint32_t daemon : daemons) stop_adopted_daemon(daemon);
  return gone;
}

}  // namespace

bool run_single_copy_gate(const GateOptions& options) {
  const auto exe = platform::current_executable();
  if (exe) {
    const std::int64_t own = ::getpid();
    if (auto pid = find_other_copy(list_processes(), exe->filename().string(), own)) {
      const OtherCopy other = facts_of_other(*pid, *exe);
      const GateDecision decision = decide_gate(other);
      append_app_log("launch", fmt::format("another copy is running (pid {}, build {}): {}", other.pid,
                                           other.build.value_or("not recorded"), decision_name(decision)));
      // A copy that ended since it was found can neither be raised nor be
      // deferred to: this one carries on as the only copy.
      if (decision == GateDecision::defer) {
        if (send_request(quit_request_name(::getuid()), "raise").has_value() || has_not_ended(other.pid)) return false;
        append_app_log("launch", "the other copy has ended; this one carries on");
      } else {
        if (!take_over_from(other, options)) {
          append_app_log("launch", "the older copy would not quit; telling the person");
          if (options.show_older_copy_message) options.show_older_copy_message(other.build);
          return false;
        }
        append_app_log("launch", "the older copy has gone; this build carries on");
      }
    }
  }
  write_running_json();
  return true;
}

Result<std::unique_ptr<RequestListener>> await_quit_request(std::function<void()> on_quit,
                                                            std::function<void()> on_raise) {
  return RequestListener::start(quit_request_name(::getuid()),
                                [on_quit = std::move(on_quit), on_raise = std::move(on_raise)](std::string word) {
                                  if (word == "quit") {
                                    append_app_log("launch", "a newer copy asked this one to quit");
                                    on_quit();
                                  } else if (on_raise) {
                                    on_raise();
                                  }
                                });
}

}  // namespace qm::desktop
