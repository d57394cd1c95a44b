#include "platform/sandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/child_process.h"
#include "platform/files.h"

namespace qm::platform {
namespace {

// The path with its links followed; none when nothing lies there.
std::optional<std::filesystem::path> existing_real_path(const std::filesystem::path& path) {
  if (path.empty() || !path.is_absolute()) return std::nullopt;
  return resolved_path(path);
}

// The real paths of one sandbox's plan: each path is resolved once, though
// the plan's lists are looked through more than once.
class RealPaths {
 public:
  const std::optional<std::filesystem::path>& of(const std::filesystem::path& path) {
    auto it = known_.find(path);
    if (it == known_.end()) it = known_.emplace(path, existing_real_path(path)).first;
    return it->second;
  }

 private:
  std::map<std::filesystem::path, std::optional<std::filesystem::path>> known_;
};

std::vector<std::filesystem::path> existing_once(RealPaths& real_paths, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> out;
  for (const auto& p : paths) {
    const auto& real = real_paths.of(p);
    if (real && std::find(out.begin(), out.end(), *real) == out.end()) out.push_back(*real);
  }
  return out;
}

bool at_or_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string& p = path.native();
  const std::string& f = folder.native();
  if (!p.starts_with(f)) return false;
  return p.size() == f.size() || f.ends_with('/') || p[f.size()] == '/';
}

// The mounts of the sandbox in the order bubblewrap makes them, to leave out
// a bind that would show exactly what its place shows already: the same
// folder of this computer, as writable or read-only as it is there. Each
// bind takes the host's tree at its path, so the view at a path is the one
// of the last mount at or above it, as long as no mount was made below the
// path since.
class MountLayers {
 public:
  enum class Kind { host_read_only, host_writable, other };

  MountLayers() {
    // The base every sandbox starts from: the whole file system read-only,
    // then its own /dev, /proc and /tmp.
    made_ = {{"/", Kind::host_read_only}, {"/dev", Kind::other}, {"/proc", Kind::other}, {"/tmp", Kind::other}};
  }

  void add(const std::filesystem::path& path, Kind kind) { made_.push_back({path, kind}); }

  // True when the path shows the sandbox's own empty /tmp: no bind of this
  // computer reaches it, so there is nothing of the host there to hide.
  bool on_own_tmp(const std::filesystem::path& path) const {
    for (std::size_t i = made_.size(); i-- > 0;) {
      const Made& m = made_[i];
      if (at_or_below(m.path, path) && m.path != path) return false;
      if (at_or_below(path, m.path)) return i == kOwnTmp;
    }
    return false;
  }

  bool shows_already(const std::filesystem::path& path, Kind kind) const {
    for (std::size_t i = made_.size(); i-- > 0;) {
      const Made& m = made_[i];
      if (at_or_below(m.path, path) && m.path != path) return false;  // a later mount below it
      if (at_or_below(path, m.path)) return m.kind == kind && kind != Kind::other;
    }
    return false;
  }

 private:
  static constexpr std::size_t kOwnTmp = 3;  // the base's tmpfs on /tmp
  struct Made {
    std::filesystem::path path;
    Kind kind;
  };
  std::vector<Made> made_;
};

void add_binds(std::vector<std::string>& args, std::string_view option, const std::vector<std::filesystem::path>& paths,
               RealPaths& real_paths, MountLayers& layers) {
  const auto kind = option == "--bind" ? MountLayers::Kind::host_writable : MountLayers::Kind::host_read_only;
  for (const auto& p : existing_once(real_paths, paths)) {
    if (layers.shows_already(p, kind)) continue;
    args.insert(args.end(), {std::string(option), p.string(), p.string()});
    layers.add(p, kind);
  }
}

struct FilterContext {
  scmp_filter_ctx ctx = nullptr;
  ~FilterContext() {
    if (ctx) seccomp_release(ctx);
  }
};

// The other ABIs a program of this machine may call the kernel through: a
// rule for the native one alone would leave the 32-bit ioctl open.
std::vector<std::uint32_t> companion_arches(std::uint32_t native) {
  if (native == SCMP_ARCH_X86_64) return {SCMP_ARCH_X86, SCMP_ARCH_X32};
  if (native == SCMP_ARCH_AARCH64) return {SCMP_ARCH_ARM};
  return {};
}

}  // namespace

bool inside_sandbox() {
  const char* v = std::getenv(std::string(kSandboxMarker).c_str());
  return v && std::string_view(v) == "1";
}

std::vector<std::string> sandbox_arguments(const SandboxPlan& plan, const std::vector<std::string>& command) {
  std::vector<std::string> args = {plan.bwrap.string(),
                                   "--unshare-user",
                                   "--unshare-pid",
                                   "--unshare-ipc",
                                   "--die-with-parent",
                                   "--cap-drop",
                                   "ALL",
                                   "--ro-bind",
                                   "/",
                                   "/",
                                   "--dev",
                                   "/dev",
                                   "--proc",
                                   "/proc",
                                   "--tmpfs",
                                   "/tmp"};
  if (plan.own_network) args.insert(args.begin() + 4, "--unshare-net");
  RealPaths real_paths;
  MountLayers layers;
  add_binds(args, "--ro-bind", plan.shown, real_paths, layers);
  add_binds(args, "--bind", plan.writable, real_paths, layers);
  add_binds(args, "--ro-bind", plan.read_only, real_paths, layers);
  add_binds(args, "--bind", plan.writable_inside, real_paths, layers);
  std::vector<std::filesystem::path> hidden;
  for (auto& p : existing_once(real_paths, plan.hidden))
    if (!layers.on_own_tmp(p)) hidden.push_back(std::move(p));
  std::vector<std::filesystem::path> emptied;
  for (const auto& p : hidden) {
    std::error_code ec;
    layers.add(p, MountLayers::Kind::other);
    if (std::filesystem::is_directory(p, ec)) {
      args.insert(args.end(), {"--tmpfs", p.string()});
      emptied.push_back(p);
    } else {
      // A device bind, since a plain bind of a device in the sandbox's user
      // namespace cannot be opened: reads give nothing, writes go nowhere.
      args.insert(args.end(), {"--dev-bind", "/dev/null", p.string()});
    }
  }
  // What the plan names inside a hidden folder (a temporary folder kept in
  // the runtime folder) is bound again over the empty one.
  const auto under_hidden = [&](const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> out;
    for (const auto& p : existing_once(real_paths, paths))
      for (const auto& h : hidden)
        if (p != h && p.native().starts_with(h.native() + "/")) {
          out.push_back(p);
          break;
        }
    return out;
  };
  add_binds(args, "--ro-bind", under_hidden(plan.read_only), real_paths, layers);
  add_binds(args, "--bind", under_hidden(plan.writable_inside), real_paths, layers);
  for (const auto& p : emptied) args.insert(args.end(), {"--remount-ro", p.string()});
  for (const auto& name : plan.unset_env) args.insert(args.end(), {"--unsetenv", name});
  for (const auto& [name, value] : plan.set_env) args.insert(args.end(), {"--setenv", name, value});
  args.insert(args.end(), {"--setenv", std::string(kSandboxMarker), "1"});
  if (plan.working_folder) args.insert(args.end(), {"--chdir", plan.working_folder->string()});
  if (plan.terminal_filter) args.insert(args.end(), {"--seccomp", std::to_string(kSandboxFilterFd)});
  args.emplace_back("--");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

namespace {
Result<std::string> make_terminal_filter_program(bool unix_sockets) {
  FilterContext filter{seccomp_init(SCMP_ACT_ALLOW)};
  if (!filter.ctx) return fail("the terminal filter could not be made (seccomp_init failed)");
  for (std::uint32_t arch : companion_arches(seccomp_arch_native())) {
    const int added = seccomp_arch_add(filter.ctx, arch);
    if (added < 0 && added != -EEXIST) return fail(Error::from_errno(-added).context("the terminal filter could not cover every ABI"));
  }
  // The kernel reads the request as 32 bits: a request with high bits set
  // is the same ioctl, so only the low 32 bits are compared.
  for (unsigned long request : {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX)}) {
    const int added = seccomp_rule_add(filter.ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                       SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request));
    if (added < 0) return fail(Error::from_errno(-added).context("the terminal filter could not be made"));
  }
  // A Unix socket reaches past every hidden folder: the abstract ones (the
  // X server's, a desktop bus's) live in the network namespace the sandbox
  // shares, and a visible one (docker's) may act as root. Socket pairs
  // between a program and its children stay open.
  if (!unix_sockets) {
    const int refused = seccomp_rule_add(filter.ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(socket), 1,
                                         SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, static_cast<unsigned>(AF_UNIX)));
    if (refused < 0) return fail(Error::from_errno(-refused).context("the terminal filter could not be made"));
  }
  Fd memory(::memfd_create("qm-terminal-filter", MFD_CLOEXEC));
  if (!memory) return fail(Error::from_errno(errno).context("the terminal filter could not be written"));
  if (const int exported = seccomp_export_bpf(filter.ctx, memory.get()); exported < 0)
    return fail(Error::from_errno(-exported).context("the terminal filter could not be written"));
  if (::lseek(memory.get(), 0, SEEK_SET) < 0) return fail(Error::from_errno(errno).context("the terminal filter could not be read back"));
  std::string program;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(memory.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno).context("the terminal filter could not be read back"));
    if (n == 0) break;
    program.append(buffer, static_cast<std::size_t>(n));
  }
  if (program.empty()) return fail("the terminal filter came out empty");
  return program;
}
}  // namespace

Result<std::string> terminal_filter_program(bool unix_sockets) {
  // The same bytes every time: made once, on the first round that asks, and
  // kept, so that a round's start only writes them out. A failure is not
  // kept; the next round tries again.
  static std::mutex lock;
  static std::optional<std::string> made[2];
  std::lock_guard hold(lock);
  std::optional<std::string>& kept = made[unix_sockets ? 1 : 0];
  if (kept) return *kept;
  auto program = make_terminal_filter_program(unix_sockets);
  if (program) kept = *program;
  return program;
}

Result<std::filesystem::path> write_terminal_filter(const std::filesystem::path& path, bool unix_sockets) {
  auto program = terminal_filter_program(unix_sockets);
  if (!program) return fail(program.error());
  std::error_code ec;
  std::filesystem::remove(path, ec);  // one left by an earlier session of this name
  if (auto written = write_new_private_file(path, *program); !written) return fail(written.error());
  return path;
}

std::vector<std::string> filtered_sandbox_command(const std::filesystem::path& filter_file,
                                                  const std::vector<std::string>& sandbox_command) {
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "f=$1; shift; exec \"$@\" " + std::to_string(kSandboxFilterFd) + "<\"$f\"", "sh",
                                   filter_file.string()};
  argv.insert(argv.end(), sandbox_command.begin(), sandbox_command.end());
  return argv;
}

Result<void> probe_sandbox(const std::filesystem::path& bwrap) {
  SpawnOptions probe;
  probe.program = bwrap;
  probe.args = {"--unshare-user", "--unshare-pid", "--die-with-parent", "--cap-drop", "ALL", "--ro-bind", "/", "/",
                "--dev",          "/dev",          "--proc",            "/proc",      "--",  "true"};
  probe.out = Stdio::null;
  probe.err = Stdio::pipe;
  auto run = run_captured(probe, std::chrono::seconds(10));
  if (!run) return fail(run.error());
  if (run->timed_out) return fail("bubblewrap did not answer within 10 seconds");
  if (!run->status.success()) {
    std::string said = run->err;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
    return fail(said.empty() ? "bubblewrap failed (exit code " + std::to_string(run->status.code) + ")" : said);
  }
  return {};
}

}  // namespace qm::platform
