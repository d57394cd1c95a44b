#include "core-lib/integrations/ollama/ollama_sidecar.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/core.h>

#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/proc_files.h"
#include "platform/processes.h"
#include "platform/system.h"

namespace qm::integrations::ollama {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOllamaSidecarLog = "quillmoor::integrations::ollama::sidecar";

std::optional<std::uint16_t> parse_port(std::string_view text) {
  text = base::trim(text);
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

bool in_range(const OllamaPlaces& p, std::uint16_t port) { return port >= p.range_begin && port < p.range_end; }

std::vector<Listener> listeners_now() {
  std::vector<Listener> all;
  for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto text = base::read_bounded(file, base::FileKind::data);
    if (!text) continue;
    auto some = parse_proc_net_listeners(*text);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// The process of this user whose open files hold the socket inode.
std::optional<int> pid_of_socket(std::uint64_t inode) {
  const std::string wanted = fmt::format("socket:[{}]", inode);
  for (const std::int64_t pid : platform::proc_pids()) {
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    for (const std::string& fd : platform::proc_folder_names(fds)) {
      std::error_code link_ec;
      if (fs::read_symlink(fds / fd, link_ec).string() == wanted) return static_cast<int>(pid);
    }
  }
  return std::nullopt;
}

void publish_port(const OllamaPlaces& places, std::uint16_t port, bool quiet) {
  std::error_code ec;
  fs::create_directories(places.port_file.parent_path(), ec);
  auto written = base::write_file_atomically(places.port_file, std::to_string(port));
  if (!written && !quiet)
    log::warn(kOllamaSidecarLog, "could not publish {}: {}", base::display_path(places.port_file),
              written.error().display());
}

Result<void> adopt(const OllamaPlaces& places, std::uint16_t port) {
  log::info(kOllamaSidecarLog, "Ollama already reachable on :{} \u2014 adopting it, not spawning", port);
  publish_port(places, port, true);
  return {};
}

}  // namespace

std::vector<Listener> parse_proc_net_listeners(std::string_view text) {
  std::vector<Listener> out;
  bool header = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string_view> f;
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      if (i > start) f.push_back(line.substr(start, i - start));
    }
    if (f.size() < 10 || f[3] != "0A") continue;  // 0A: LISTEN
    const std::string_view local = f[1];
    const auto colon = local.rfind(':');
    if (colon == std::string_view::npos) continue;
    Listener l;
    unsigned port = 0;
    const std::string_view hex = local.substr(colon + 1);
    if (std::from_chars(hex.data(), hex.data() + hex.size(), port, 16).ec != std::errc() || port > 65535) continue;
    l.port = static_cast<std::uint16_t>(port);
    if (std::from_chars(f[7].data(), f[7].data() + f[7].size(), l.uid).ec != std::errc()) continue;
    if (std::from_chars(f[9].data(), f[9].data() + f[9].size(), l.inode).ec != std::errc()) continue;
    out.push_back(l);
  }
  return out;
}

OllamaPlaces default_ollama_places() {
  OllamaPlaces p;
  p.port_file = base::app_cache_dir() / "ollama.port";
  p.log_file = base::app_logs_dir() / "ollama-sidecar.log";
  // Fixed ports collide where several daemons run side by side (tests): the
  // setting moves the whole set, first port, fallbacks and the one adopted
  // without a port file, onto P, P+1 and P+2.
  if (const char* text = std::getenv("QM_OLLAMA_PORT"); text != nullptr)
    if (auto port = parse_port(text); port && *port > 0 && *port < 65533) {
      p.first_port = *port;
      p.users_own_port = *port;
      p.range_begin = static_cast<std::uint16_t>(*port + 1);
      p.range_end = static_cast<std::uint16_t>(*port + 3);
    }
  return p;
}

bool port_answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 300) == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
  }
  ::close(fd);
  return ok;
}

bool port_is_ours(std::uint16_t port) {
  if (!port_answers(port)) return false;
  const unsigned me = ::getuid();
  for (const Listener& l : listeners_now())
    if (l.port == port && l.uid == me) return true;
  return false;
}

// Whether what answers on `port` is the server `child` started: a port free
// when it was tried may be taken by another program before the child binds
// it, and a start judged by the port alone would report a server that is
// not there (its child ended, or never listening). Where the listeners
// cannot be read, a running child stands for its port.
bool child_serves(platform::Child& child, std::uint16_t port) {
  if (!port_answers(port) || !child.is_running()) return false;
  const std::vector<Listener> listening = listeners_now();
  if (listening.empty()) return true;
  for (const Listener& l : listening) {
    if (l.port != port || l.uid != ::getuid()) continue;
    const auto pid = pid_of_socket(l.inode);
    if (!pid || *pid == child.pid()) return true;
  }
  return false;
}

std::optional<std::uint16_t> read_ollama_port_file(const OllamaPlaces& places) {
  if (auto text = base::read_bounded(places.port_file, base::FileKind::data))
    if (auto port = parse_port(*text)) {
      if (*port == places.users_own_port || *port == places.first_port || in_range(places, *port)) {
        if (port_is_ours(*port)) return port;
        log::debug(kOllamaSidecarLog, "ollama.port names {} but it is gone or not ours", *port);
      } else {
        log::warn(kOllamaSidecarLog,
                  "ollama.port names :{}, which is not a port we may use (reserved elsewhere, or written by an older "
                  "build) \u2014 ignoring it",
                  *port);
      }
    }
  if (port_is_ours(places.first_port)) return places.first_port;
  for (std::uint32_t p = places.range_begin; p < places.range_end; ++p)
    if (port_is_ours(static_cast<std::uint16_t>(p))) return static_cast<std::uint16_t>(p);
  if (port_is_ours(places.users_own_port)) {
    log::info(kOllamaSidecarLog, "ollama: adopting the user's own server on :{}", places.users_own_port);
    return places.users_own_port;
  }
  return std::nullopt;
}

std::uint16_t ollama_port(const OllamaPlaces& places) {
  return read_ollama_port_file(places).value_or(places.first_port);
}

std::string ollama_base_url(const OllamaPlaces& places) {
  return fmt::format("http://localhost:{}", ollama_port(places));
}

std::optional<fs::path> locate_ollama_binary_from(const fs::path& exe_folder) {
  std::error_code ec;
  auto exists = [&](const fs::path& p) { return fs::exists(p, ec); };
  for (const fs::path& p :
       {exe_folder / "ollama", exe_folder / "ollama.exe", exe_folder.parent_path() / "Resources" / "ollama" / "ollama"})
    if (exists(p)) return p;
  fs::path level = exe_folder;
  constexpr std::string_view kTargets[] = {"aarch64-apple-darwin", "x86_64-apple-darwin"};
  for (int i = 0; i < 6; ++i) {
    for (std::string_view t : kTargets) {
      const fs::path p = level / "macos-app" / "binaries" / fmt::format("ollama-{}", t) / "ollama";
      if (exists(p)) return p;
    }
    for (std::string_view t : kTargets) {
      const fs::path p = level / "binaries" / fmt::format("ollama-{}", t) / "ollama";
      if (exists(p)) return p;
    }
    if (!level.has_parent_path() || level.parent_path() == level) break;
    level = level.parent_path();
  }
  return std::nullopt;
}

std::optional<fs::path> locate_ollama_binary() {
  auto exe = platform::current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return locate_ollama_binary_from(exe->parent_path());
}

std::optional<std::string> ollama_binary_version(const std::string& program) {
  platform::SpawnOptions o;
  o.program = program;
  o.args = {"--version"};
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  auto run = platform::run_captured(o, std::chrono::seconds(10));
  if (!run) return std::nullopt;
  const std::string text = run->out + run->err;
  const auto at = text.find("version is ");
  if (at == std::string::npos) return std::nullopt;
  std::size_t i = at + 11;
  const std::size_t start = i;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
  if (i == start) return std::nullopt;
  return text.substr(start, i - start);
}

OllamaSidecar::~OllamaSidecar() {
  if (auto stopped = stop_ollama_sidecar(*this); !stopped)
    log::error(kOllamaSidecarLog, "Error stopping Ollama on drop: {}", stopped.error().display());
}

std::optional<int> OllamaSidecar::child_pid() {
  std::lock_guard lock(mutex_);
  if (!child_) return std::nullopt;
  return child_->pid();
}

Result<void> start_ollama_sidecar(OllamaSidecar& sidecar, const std::string& program) {
  std::lock_guard lock(sidecar.mutex_);
  const OllamaPlaces& places = sidecar.places_;
  if (sidecar.child_) {
    log::warn(kOllamaSidecarLog, "Ollama sidecar already running");
    return {};
  }
  log::info(kOllamaSidecarLog, "Starting Ollama sidecar from: {}", program);
  (void)platform::make_private_folders(places.log_file.parent_path());
  // The log folder is open to the agents' rounds: a link put there must not
  // carry the server's output into another file, nor a FIFO stop the start.
  platform::Fd log_fd(
      ::open(places.log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!log_fd)
    return fail(
        fmt::format("Failed to open ollama log {}: {}", base::display_path(places.log_file), std::strerror(errno)));
  {
    struct stat st {};
    if (::fstat(log_fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
      return fail(fmt::format("Failed to open ollama log {}: not a regular file", base::display_path(places.log_file)));
    if (const int flags = ::fcntl(log_fd.get(), F_GETFL); flags >= 0)
      ::fcntl(log_fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  if (auto found = read_ollama_port_file(places)) {
    if (*found == places.users_own_port) return adopt(places, *found);
    // Eviction of an obsolete sidecar of ours applies only to the bundled
    // program of the desktop build ("…/binaries/ollama-…/ollama.exe"); any
    // other owner is adopted as it is.
    std::optional<int> pid;
    for (const Listener& l : listeners_now())
      if (l.port == *found && l.uid == ::getuid()) pid = pid_of_socket(l.inode);
    if (pid) {
      std::error_code link_ec;
      const std::string command = fs::read_symlink(fmt::format("/proc/{}/exe", *pid), link_ec).string();
      if (!command.empty())
        log::info(kOllamaSidecarLog,
                  "ollama: :{} (pid {}, {}) \u2014 cannot tell whether this is ours on this platform, so it will not "
                  "be evicted. See `sidecar_ownership_on`.",
                  *found, *pid, command);
    }
    return adopt(places, *found);
  }
  std::optional<std::string> last_failure;
  std::vector<std::uint16_t> ports{places.first_port};
  for (std::uint32_t p = places.range_begin; p < places.range_end; ++p) ports.push_back(static_cast<std::uint16_t>(p));
  for (std::uint16_t port : ports) {
    if (port_answers(port)) {
      log::info(kOllamaSidecarLog, "ollama: :{} already in use, trying next", port);
      continue;
    }
    // Both output streams go onto the log opened above.
    platform::SpawnOptions o;
    o.program = program;
    o.args = {"serve"};
    o.out = o.err = platform::Stdio::descriptor;
    o.out_descriptor = o.err_descriptor = log_fd.get();
    o.env = {{"OLLAMA_HOST", fmt::format("127.0.0.1:{}", port)},
             {"OLLAMA_KEEP_ALIVE", "5m"},
             {"OLLAMA_NUM_PARALLEL", "2"},
             {"OLLAMA_MAX_LOADED_MODELS", "2"}};
    o.in = platform::Stdio::inherit;
    std::error_code exists_ec;
    if (!fs::exists(program, exists_ec))
      return fail(fmt::format("Failed to start Ollama: {}", Error::from_errno(ENOENT).display()));
    auto child = platform::Child::spawn(o);
    if (!child) return fail(fmt::format("Failed to start Ollama: {}", child.error().display()));
    bool ready = false;
    for (int round = 0; round < 20 && !ready; ++round) {
      std::this_thread::sleep_for(places.pause);
      ready = child_serves(*child, port);
      if (!ready && !child->is_running()) break;
    }
    if (!ready) {
      last_failure = fmt::format("spawned on :{} (pid {}) but nothing answered within 5s", port, child->pid());
      log::warn(kOllamaSidecarLog, "ollama: {}", *last_failure);
      child->kill_and_wait();
      continue;
    }
    publish_port(places, port, false);
    log::info(kOllamaSidecarLog, "Ollama sidecar started on port {} (pid={}, log={})", port, child->pid(),
              base::display_path(places.log_file));
    sidecar.child_.emplace(std::move(*child));
    return {};
  }
  return fail(fmt::format("Ollama sidecar could not bind :{} or any of {}..{} \u2014 {}. See {}", places.first_port,
                          places.range_begin, places.range_end,
                          last_failure.value_or(fmt::format(
                              "every candidate was already in use (another {} account's sidecar?)", platform::kOsWord)),
                          base::display_path(places.log_file)));
}

Result<void> stop_ollama_sidecar(OllamaSidecar& sidecar) {
  std::optional<platform::Child> child;
  {
    std::lock_guard lock(sidecar.mutex_);
    child.swap(sidecar.child_);
  }
  if (!child) return {};
  log::info(kOllamaSidecarLog, "Stopping Ollama sidecar");
  child->kill_and_wait();
  log::info(kOllamaSidecarLog, "Ollama sidecar stopped");
  return {};
}

bool ollama_server_alive(OllamaSidecar& sidecar) {
  {
    std::lock_guard lock(sidecar.mutex_);
    if (sidecar.child_) {
      if (sidecar.child_->is_running()) return true;
      sidecar.child_.reset();
    }
  }
  return read_ollama_port_file(sidecar.places_).has_value();
}

}  // namespace qm::integrations::ollama
