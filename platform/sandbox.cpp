#include "platform/sandbox.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sched.h>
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
// the plan's lists are looked through more than once. Kept by the path's
// spelling, compared as a string rather than part by part: a plan asks for
// each of its many paths several times.
class RealPaths {
 public:
  const std::optional<std::filesystem::path>& of(const std::filesystem::path& path) {
    auto it = known_.find(path.native());
    if (it == known_.end()) it = known_.emplace(path.native(), existing_real_path(path)).first;
    return it->second;
  }

 private:
  std::map<std::string, std::optional<std::filesystem::path>, std::less<>> known_;
};

std::vector<std::filesystem::path> existing_once(RealPaths& real_paths,
                                                 const std::vector<std::filesystem::path>& paths) {
  std::vector<std::filesystem::path> out;
  for (const auto& p : paths) {
    const auto& real = real_paths.of(p);
    // Real paths are whole and plain: the same path is the same string.
    if (real && std::none_of(out.begin(), out.end(), [&](const auto& o) { return o.native() == real->native(); }))
      out.push_back(*real);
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

  // The base every sandbox starts from: an empty root of its own.
  MountLayers() { made_ = {{"/", Kind::other}}; }

  void add(const std::filesystem::path& path, Kind kind) { made_.push_back({path, kind}); }

  // True when a bind of this computer shows at the path: elsewhere (the
  // empty root, the private /tmp) there is nothing of the host to hide.
  bool shows_host(const std::filesystem::path& path) const {
    for (std::size_t i = made_.size(); i-- > 0;)
      if (at_or_below(path, made_[i].path)) return made_[i].kind != Kind::other;
    return false;
  }

  // What shows at the path: the kind of the last mount at or above it.
  Kind kind_at(const std::filesystem::path& path) const {
    for (std::size_t i = made_.size(); i-- > 0;)
      if (at_or_below(path, made_[i].path)) return made_[i].kind;
    return Kind::other;
  }

  bool shows_already(const std::filesystem::path& path, Kind kind) const {
    for (std::size_t i = made_.size(); i-- > 0;) {
      const Made& m = made_[i];
      // A later mount below it (compared as strings, as at_or_below does).
      if (at_or_below(m.path, path) && m.path.native() != path.native()) return false;
      if (at_or_below(path, m.path)) return m.kind == kind && kind != Kind::other;
    }
    return false;
  }

 private:
  struct Made {
    std::filesystem::path path;
    Kind kind;
  };
  std::vector<Made> made_;
};

using ServedFrom = std::vector<std::pair<std::filesystem::path, std::filesystem::path>>;

// Where a writable bind of `real` comes from: itself, or its place in what
// serves its folder.
std::string bind_source(const std::filesystem::path& real, const ServedFrom* served) {
  if (served)
    for (const auto& [folder, source] : *served)
      if (at_or_below(real, folder))
        return real == folder ? source.string() : (source / real.lexically_relative(folder)).string();
  return real.string();
}

void add_binds(std::vector<std::string>& args, std::string_view option, const std::vector<std::filesystem::path>& paths,
               RealPaths& real_paths, MountLayers& layers, const ServedFrom* served = nullptr) {
  const auto kind = option == "--bind" ? MountLayers::Kind::host_writable : MountLayers::Kind::host_read_only;
  for (const auto& p : existing_once(real_paths, paths)) {
    if (layers.shows_already(p, kind)) continue;
    args.insert(args.end(), {std::string(option), bind_source(p, served), p.string()});
    layers.add(p, kind);
  }
}

struct FilterContext {
  scmp_filter_ctx ctx = nullptr;
  ~FilterContext() {
    if (ctx) seccomp_release(ctx);
  }
};

}  // namespace

// The system folders and /etc's entries, read-only. A link whose target
// lies in a system folder is made the same link in here, so that what reads
// the link (the time zone's name in /etc/localtime) reads the same; another
// shows its target's file at the link's place.
SystemGrants system_grants() {
  SystemGrants out;
  std::vector<std::string>& args = out.args;
  const auto in_system_folder = [](const std::filesystem::path& real) {
    for (std::string_view folder : kSystemFolders)
      if (at_or_below(real, std::filesystem::path(folder))) return true;
    return false;
  };
  const auto grant = [&](const std::filesystem::path& place) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(place, ec);
    if (ec || !std::filesystem::exists(status)) return;
    const auto real = resolved_path(place);
    if (!real) return;
    if (std::filesystem::is_symlink(status) && in_system_folder(*real)) {
      const auto text = std::filesystem::read_symlink(place, ec);
      if (!ec) {
        args.insert(args.end(), {"--symlink", text.string(), place.string()});
        return;
      }
    }
    args.insert(args.end(), {"--ro-bind", real->string(), place.string()});
    out.shown.push_back(place);
  };
  for (std::string_view folder : kSystemFolders) grant(std::filesystem::path(folder));
  for (std::string_view entry : kEtcEntries) grant(std::filesystem::path("/etc") / entry);
  return out;
}

namespace {

// kEnvProgram's part of the command: what the plan unsets and sets, for
// bubblewrap itself and so for everything it starts.
std::vector<std::string> sandbox_environment_prefix(const SandboxPlan& plan) {
  std::vector<std::string> out = {std::string(kEnvProgram)};
  for (const auto& name : plan.unset_env)
    if (!name.empty() && name.find('=') == std::string::npos) out.insert(out.end(), {"-u", name});
  out.emplace_back("--");
  std::vector<std::pair<std::string, std::string>> set = plan.set_env;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build's leak check stops a program's threads with ptrace
  // when it ends, which the policy refuses: inside, programs of that build
  // check their memory but not their leaks (they are checked where their
  // tests run them unfenced).
  set.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
#endif
  set.emplace_back(std::string(kSandboxMarker), "1");
  for (const auto& [name, value] : set)
    if (!name.empty() && name.find('=') == std::string::npos) out.push_back(name + "=" + value);
  return out;
}

}  // namespace

bool inside_sandbox() {
  const char* v = std::getenv(std::string(kSandboxMarker).c_str());
  return v && std::string_view(v) == "1";
}

namespace {

// bubblewrap's options for `plan`: everything between its path and "--".
std::vector<std::string> sandbox_options(const SandboxPlan& plan, const SystemGrants* system) {
  std::vector<std::string> args;
  args.insert(args.end(), {"--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-cgroup",
                           "--disable-userns", "--die-with-parent", "--cap-drop", "ALL"});
  if (plan.own_network) args.emplace_back("--unshare-net");
  // Root outside stays root in the user namespace unless told otherwise.
  if (::getuid() == 0) args.insert(args.end(), {"--uid", std::to_string(kSandboxUserWhenRoot)});
  if (::getgid() == 0) args.insert(args.end(), {"--gid", std::to_string(kSandboxUserWhenRoot)});
  args.insert(args.end(), {"--tmpfs", "/"});
  MountLayers layers;
  const SystemGrants looked = system ? SystemGrants{} : system_grants();
  const SystemGrants& grants = system ? *system : looked;
  args.insert(args.end(), grants.args.begin(), grants.args.end());
  for (const auto& place : grants.shown) layers.add(place, MountLayers::Kind::host_read_only);
  // A fresh /proc keeps the kernel's settings writable to whoever may
  // write them: a user namespace's root owns them as the host's root does.
  args.insert(args.end(), {"--dev", "/dev", "--proc", "/proc", "--ro-bind-try", "/proc/sys", "/proc/sys",
                           "--ro-bind-try", "/proc/sysrq-trigger", "/proc/sysrq-trigger", "--tmpfs", "/tmp"});
  for (const char* own : {"/dev", "/proc", "/tmp"}) layers.add(own, MountLayers::Kind::other);
  if (plan.home && plan.home->is_absolute()) {
    args.insert(args.end(), {"--tmpfs", plan.home->string()});
    layers.add(*plan.home, MountLayers::Kind::other);
  }
  RealPaths real_paths;
  add_binds(args, "--ro-bind", plan.shown, real_paths, layers);
  add_binds(args, "--bind", plan.writable, real_paths, layers, &plan.served_from);
  // Only where the place shows writable: a pin opens nothing.
  for (const auto& p : existing_once(real_paths, plan.pinned)) {
    if (layers.kind_at(p) != MountLayers::Kind::host_writable) continue;
    args.insert(args.end(), {"--bind", bind_source(p, &plan.served_from), p.string()});
    layers.add(p, MountLayers::Kind::host_writable);
  }
  add_binds(args, "--ro-bind", plan.read_only, real_paths, layers);
  // What is hidden is decided as though every folder writable inside were
  // bound here; one at or inside a hidden folder is bound only after the
  // folder is emptied (below), since the emptying covers a bind made before.
  std::vector<std::filesystem::path> hidden;
  {
    MountLayers with_inside = layers;
    std::vector<std::string> unused;
    add_binds(unused, "--bind", plan.writable_inside, real_paths, with_inside);
    for (auto& p : existing_once(real_paths, plan.hidden))
      if (with_inside.shows_host(p)) hidden.push_back(std::move(p));
  }
  const auto outside_hidden = [&](const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> out;
    for (const auto& p : paths) {
      const auto& real = real_paths.of(p);
      if (!real || std::none_of(hidden.begin(), hidden.end(), [&](const auto& h) { return at_or_below(*real, h); }))
        out.push_back(p);
    }
    return out;
  };
  add_binds(args, "--bind", outside_hidden(plan.writable_inside), real_paths, layers);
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
        if (p.native().starts_with(h.native() + "/")) {
          out.push_back(p);
          break;
        }
    return out;
  };
  add_binds(args, "--ro-bind", under_hidden(plan.read_only), real_paths, layers);
  add_binds(args, "--bind", under_hidden(plan.writable_inside), real_paths, layers);
  // A device is no folder, and a plain bind of one in the sandbox's user
  // namespace cannot be opened: the stand-in takes nothing in. As a mount
  // point it cannot be removed or renamed either.
  for (const auto& p : plan.kept_absent) {
    if (!p.has_parent_path() || !p.has_filename()) continue;
    const auto& parent = real_paths.of(p.parent_path());
    if (!parent) continue;
    const std::filesystem::path place = *parent / p.filename();
    if (layers.shows_host(place)) continue;
    args.insert(args.end(), {"--ro-bind", "/dev/null", place.string()});
    layers.add(place, MountLayers::Kind::other);
  }
  for (const SandboxBind& bind : plan.binds) {
    const auto& real = real_paths.of(bind.source);
    if (!real || !bind.target.is_absolute()) continue;
    args.insert(args.end(), {bind.writable ? "--bind" : "--ro-bind", real->string(), bind.target.string()});
  }
  for (const SandboxLink& link : plan.links)
    if (link.at.is_absolute()) args.insert(args.end(), {"--symlink", link.target.string(), link.at.string()});
  // What the binds made of the sandbox's own folders (the mount points on
  // the way to each) stays as it is: nothing can be put there.
  for (const auto& p : emptied) args.insert(args.end(), {"--remount-ro", p.string()});
  if (plan.home && plan.home->is_absolute()) args.insert(args.end(), {"--remount-ro", plan.home->string()});
  args.insert(args.end(), {"--remount-ro", "/"});
  if (plan.working_folder) args.insert(args.end(), {"--chdir", plan.working_folder->string()});
  if (plan.call_policy) args.insert(args.end(), {"--seccomp", std::to_string(kCallPolicyFd)});
  if (!plan.tmpfs_size) return args;
  // Each tmpfs is sized: pages written there are memory no process maps.
  // Every value above is a path or a number, so "--tmpfs" is an option.
  std::vector<std::string> sized;
  sized.reserve(args.size() + 8);
  for (std::string& arg : args) {
    if (arg == "--tmpfs") sized.insert(sized.end(), {"--size", std::to_string(*plan.tmpfs_size)});
    sized.push_back(std::move(arg));
  }
  return sized;
}

}  // namespace

std::vector<std::string> sandbox_arguments(const SandboxPlan& plan, const std::vector<std::string>& command,
                                           const SystemGrants* system) {
  std::vector<std::string> args = sandbox_environment_prefix(plan);
  args.push_back(plan.bwrap.string());
  const std::vector<std::string> options = sandbox_options(plan, system);
  args.insert(args.end(), options.begin(), options.end());
  args.emplace_back("--");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

Result<std::vector<std::string>> sandbox_arguments_by_file(const SandboxPlan& plan,
                                                           const std::vector<std::string>& command,
                                                           const std::filesystem::path& options_file,
                                                           const SystemGrants* system) {
  std::string text;
  for (const std::string& option : sandbox_options(plan, system)) {
    // No path or value can hold a NUL: one would end the option early.
    if (option.find('\0') != std::string::npos) return fail("a sandbox option holds a NUL character");
    text += option;
    text.push_back('\0');
  }
  std::error_code ec;
  std::filesystem::remove(options_file, ec);  // one left by an earlier session of this name
  if (auto written = write_new_private_file(options_file, text); !written) return fail(written.error());
  std::vector<std::string> args = sandbox_environment_prefix(plan);
  args.insert(args.end(), {plan.bwrap.string(), "--args", std::to_string(kSandboxOptionsFd), "--"});
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

namespace {

// The flags that make a new namespace. (The time namespace's flag lies in
// clone's exit-signal byte; only unshare and clone3 take it, and clone3 is
// answered as absent.)
constexpr std::uint64_t kNewNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWUTS, CLONE_NEWIPC,   CLONE_NEWUSER,
                                                CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWCGROUP};
constexpr std::uint64_t kNewTimeNamespace = 0x00000080;

// personality(2) values a program may set: the plain Linux one, the 32-bit
// one, the old uname, both together, and the query.
constexpr std::uint32_t kHarmlessPersonalities[] = {0x0, 0x8, 0x20000, 0x20008, 0xffffffff};

Result<void> add_rule(scmp_filter_ctx ctx, std::uint32_t action, int call, std::initializer_list<scmp_arg_cmp> args) {
  const int added = seccomp_rule_add_array(ctx, action, call, static_cast<unsigned>(args.size()), args.begin());
  if (added < 0) return fail(Error::from_errno(-added).context("the system-call policy could not be made"));
  return {};
}

// The kernel reads an ioctl's request as 32 bits: a request with high bits
// set is the same ioctl, so only the low 32 bits are compared.
Result<void> refuse_terminal_input(scmp_filter_ctx ctx, int call) {
  for (unsigned long request : {static_cast<unsigned long>(TIOCSTI), static_cast<unsigned long>(TIOCLINUX)})
    if (auto r = add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call, {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request)}); !r)
      return r;
  return {};
}

// A rule tests for equality only: one rule a flag.
Result<void> refuse_new_namespaces(scmp_filter_ctx ctx, int call) {
  for (std::uint64_t flag : kNewNamespaceFlags)
    if (auto r = add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call, {SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag)}); !r) return r;
  if (call != SCMP_SYS(unshare)) return {};
  return add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call,
                  {SCMP_A0(SCMP_CMP_MASKED_EQ, kNewTimeNamespace, kNewTimeNamespace)});
}

// A rule compares an argument once, so each range between the harmless
// values is cut into aligned blocks, each one masked comparison of the low
// 32 bits (the kernel reads no more).
Result<void> refuse_unsafe_personalities(scmp_filter_ctx ctx, int call) {
  const auto refuse_range = [&](std::uint64_t lo, std::uint64_t hi) -> Result<void> {
    while (lo <= hi) {
      std::uint64_t size = 1;
      while ((lo & (size * 2 - 1)) == 0 && lo + size * 2 - 1 <= hi && size < (1ull << 32)) size *= 2;
      const std::uint64_t mask = 0xFFFFFFFFull & ~(size - 1);
      if (auto r = add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call, {SCMP_A0(SCMP_CMP_MASKED_EQ, mask, lo)}); !r) return r;
      lo += size;
    }
    return {};
  };
  std::uint64_t from = 0;
  for (std::uint32_t harmless : kHarmlessPersonalities) {
    if (harmless > from)
      if (auto r = refuse_range(from, harmless - 1ull); !r) return r;
    from = static_cast<std::uint64_t>(harmless) + 1;
  }
  return {};
}

Result<void> add_policy_entry(scmp_filter_ctx ctx, const CallPolicyEntry& entry, bool unix_sockets, bool memory_files) {
  const int call = seccomp_syscall_resolve_name(std::string(entry.call).c_str());
  if (call == __NR_SCMP_ERROR) return {};  // not a call of this machine
  switch (entry.rule) {
    case CallRule::refused:
      return add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call, {});
    case CallRule::absent:
      return add_rule(ctx, SCMP_ACT_ERRNO(ENOSYS), call, {});
    case CallRule::new_namespace:
      return refuse_new_namespaces(ctx, call);
    case CallRule::terminal_input:
      return refuse_terminal_input(ctx, call);
    case CallRule::unsafe_personality:
      return refuse_unsafe_personalities(ctx, call);
    case CallRule::file_lease:
      return add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call,
                      {SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, static_cast<unsigned>(F_SETLEASE))});
    case CallRule::memory_file:
      if (memory_files) return {};
      return add_rule(ctx, SCMP_ACT_ERRNO(ENOSYS), call, {});
    case CallRule::unix_socket:
      if (unix_sockets) return {};
      return add_rule(ctx, SCMP_ACT_ERRNO(EPERM), call,
                      {SCMP_A0(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, static_cast<unsigned>(AF_UNIX))});
  }
  return {};
}

Result<std::string> exported_program(scmp_filter_ctx ctx) {
  Fd memory(::memfd_create("qm-call-policy", MFD_CLOEXEC));
  if (!memory) return fail(Error::from_errno(errno).context("the system-call policy could not be written"));
  if (const int exported = seccomp_export_bpf(ctx, memory.get()); exported < 0)
    return fail(Error::from_errno(-exported).context("the system-call policy could not be written"));
  if (::lseek(memory.get(), 0, SEEK_SET) < 0)
    return fail(Error::from_errno(errno).context("the system-call policy could not be read back"));
  std::string program;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(memory.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::from_errno(errno).context("the system-call policy could not be read back"));
    if (n == 0) break;
    program.append(buffer, static_cast<std::size_t>(n));
  }
  if (program.empty()) return fail("the system-call policy came out empty");
  return program;
}

Result<std::string> make_call_policy_program(bool unix_sockets, bool memory_files) {
  FilterContext filter{seccomp_init(SCMP_ACT_ALLOW)};
  if (!filter.ctx) return fail("the system-call policy could not be made (seccomp_init failed)");
  // Only the native ABI is added: a call through any other is refused.
  if (const int set = seccomp_attr_set(filter.ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)); set < 0)
    return fail(Error::from_errno(-set).context("the system-call policy could not refuse the other ABIs"));
  for (const CallPolicyEntry& entry : kCallPolicy)
    if (auto added = add_policy_entry(filter.ctx, entry, unix_sockets, memory_files); !added)
      return fail(added.error());
  return exported_program(filter.ctx);
}

}  // namespace

Result<std::string> call_policy_program(bool unix_sockets, bool memory_files) {
  // The same bytes every time: made once, on the first round that asks, and
  // kept, so that a round's start only writes them out. A failure is not
  // kept; the next round tries again.
  static std::mutex lock;
  static std::optional<std::string> made[4];
  std::lock_guard hold(lock);
  std::optional<std::string>& kept = made[(unix_sockets ? 1 : 0) + (memory_files ? 2 : 0)];
  if (kept) return *kept;
  auto program = make_call_policy_program(unix_sockets, memory_files);
  if (program) kept = *program;
  return program;
}

Result<std::filesystem::path> write_call_policy(const std::filesystem::path& path, bool unix_sockets,
                                                bool memory_files) {
  auto program = call_policy_program(unix_sockets, memory_files);
  if (!program) return fail(program.error());
  std::error_code ec;
  std::filesystem::remove(path, ec);  // one left by an earlier session of this name
  if (auto written = write_new_private_file(path, *program); !written) return fail(written.error());
  return path;
}

std::vector<std::string> policed_sandbox_command(const std::filesystem::path& policy_file,
                                                 const std::vector<std::string>& sandbox_command,
                                                 const std::optional<std::filesystem::path>& options_file) {
  const std::string policy_fd = std::to_string(kCallPolicyFd);
  std::vector<std::string> argv = {"/bin/sh", "-c"};
  if (options_file) {
    // The options are open before their file goes: it is needed no more.
    const std::string options_fd = std::to_string(kSandboxOptionsFd);
    argv.insert(argv.end(), {"f=$1; o=$2; shift 2; exec " + options_fd +
                                 "<\"$o\" || exit 125; rm -f -- \"$o\"; "
                                 "exec \"$@\" " +
                                 policy_fd + "<\"$f\"",
                             "sh", policy_file.string(), options_file->string()});
  } else {
    argv.insert(argv.end(), {"f=$1; shift; exec \"$@\" " + policy_fd + "<\"$f\"", "sh", policy_file.string()});
  }
  argv.insert(argv.end(), sandbox_command.begin(), sandbox_command.end());
  return argv;
}

Result<void> probe_sandbox(const std::filesystem::path& bwrap) {
  // The same options a sandbox is made with: a bubblewrap too old for one
  // of them cannot fence either.
  SandboxPlan plan;
  plan.bwrap = bwrap;
  plan.call_policy = false;
  const std::vector<std::string> argv = sandbox_arguments(plan, {"true"});
  SpawnOptions probe;
  probe.program = argv.front();
  probe.args.assign(argv.begin() + 1, argv.end());
  probe.out = Stdio::null;
  probe.err = Stdio::pipe;
  // bubblewrap's inner process waits for its outer one while the sandbox is
  // set up, and is left waiting for ever when the outer one is killed then
  // (as it is when we die: the probe runs as the daemon starts, when it is
  // most often ended). Run as the first process of a process namespace of
  // its own, whatever it started ends with it. Where no such namespace may
  // be made (a bubblewrap that is setuid, a system that keeps user
  // namespaces to some programs), or bubblewrap fails inside one, it runs
  // as the rounds run it, whose answer is the one that counts: below a
  // process of ours that takes in and ends what it leaves, even when we
  // die, and where the kernel cannot hold that either, it is not run.
  probe.own_process_namespace = true;
  auto run = run_captured(probe, std::chrono::seconds(10));
  if (!run || (!run->timed_out && !run->status.success())) {
    probe.own_process_namespace = false;
    probe.ends_what_it_leaves = true;
    run = run_captured(probe, std::chrono::seconds(10));
  }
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
