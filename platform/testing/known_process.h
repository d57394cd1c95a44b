// Test support: a signal to a process known only by its id, one the test
// did not start itself (an id from a log, a pid file, a daemon's /status
// answer, an earlier look at /proc) or one it has reaped already. The id
// outlives its process: once the process has ended, the id may go to an
// unrelated program (another test's browser, on a busy machine), and a
// signal sent to the id would end that program.
//
// A handle (pidfd) is opened on the id first and the process's facts are
// read after it: when they are still those of the process meant, the
// handle is bound to that very process, and a signal through it reaches it
// or, once it has ended, nothing. A process that ended before the handle
// was opened shows another's facts (or none) and is left alone.
//
//   const auto ours = [&](const qm::platform::ProcessFacts& p) { return p.exe == program; };
//   qm::testing::signal_if_still(pid, SIGKILL, ours);
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/proc_files.h"
#include "platform/processes.h"

namespace qm::testing {

// The facts of process `pid` as /proc shows them now; those that cannot be
// read are left empty (all of them once the process is gone, and its
// executable, arguments and folder while it waits to be reaped).
inline platform::ProcessFacts facts_now(std::int64_t pid) {
  namespace fs = std::filesystem;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  platform::ProcessFacts facts;
  facts.pid = pid;
  std::error_code ec;
  if (fs::path exe = fs::read_symlink(proc / "exe", ec); !ec) {
    std::string text = exe.native();
    if (text.ends_with(" (deleted)")) text.resize(text.size() - std::string_view(" (deleted)").size());
    facts.exe = fs::path(text);
  }
  const std::string args = platform::read_proc_file(proc / "cmdline").value_or("");
  for (std::size_t at = 0; at < args.size();) {
    const std::size_t end = std::min(args.find('\0', at), args.size());
    facts.cmdline.push_back(args.substr(at, end - at));
    at = end + 1;
  }
  if (fs::path cwd = fs::read_symlink(proc / "cwd", ec); !ec) facts.cwd = cwd;
  if (auto stat = platform::read_proc_stat(pid)) facts.parent_pid = stat->parent;
  return facts;
}

// Whether process `pid` was started with `entry` ("HOME=/tmp/x") in its
// environment; false once it is gone.
inline bool environment_has(std::int64_t pid, std::string_view entry) {
  const std::string nul(1, '\0');
  std::string environment = nul + platform::read_proc_file("/proc/" + std::to_string(pid) + "/environ").value_or("");
  if (!environment.ends_with(nul)) environment += nul;
  return environment.find(nul + std::string(entry) + nul) != std::string::npos;
}

using ProcessMeant = std::function<bool(const platform::ProcessFacts&)>;

// A handle on process `pid` when, read after the handle was opened, its
// facts are those `meant` looks for; none when it is gone or is another.
// Open it while the process is certainly the one meant, and signal through
// it later: the id alone may be another's by then.
inline std::optional<platform::ProcessHandle> handle_if_still(std::int64_t pid, const ProcessMeant& meant) {
  auto handle = platform::ProcessHandle::open(pid);
  if (!handle || !meant(facts_now(pid))) return std::nullopt;
  return std::move(*handle);
}

// Sends `signal` to process `pid` only while it is the one `meant` looks
// for; whether the signal went.
inline bool signal_if_still(std::int64_t pid, int signal, const ProcessMeant& meant) {
  const auto handle = handle_if_still(pid, meant);
  return handle && handle->send_signal(signal).has_value();
}

}  // namespace qm::testing
