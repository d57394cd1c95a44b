// Child programs that this process owns: started from an argument list (never
// a shell line), tied to this process so that they end when it dies, and
// killed and reaped when their owner drops them.
//
//   qm::platform::SpawnOptions opts;
//   opts.program = "ffmpeg";                       // a path, or a name looked up on PATH
//   opts.args = {"-i", input, "-y", output};
//   opts.env = {{"LC_ALL", "C"}};                  // overrides over this process's environment
//   opts.out = opts.err = qm::platform::Stdio::pipe;
//   auto run = qm::platform::run_captured(opts, std::chrono::seconds(60));
//   if (run && run->status.success()) ...          // run->out, run->err hold the output
//
// Rules a caller must know:
// - Every child is forked from one long-lived thread of this process and gets
//   PR_SET_PDEATHSIG (SIGKILL): when this process dies, even by SIGKILL, the
//   child is killed by the kernel. A child is never left running by a drop:
//   the destructor sends SIGKILL and reaps it, so no zombie stays behind.
// - The child starts with default signal dispositions and an empty signal
//   mask, and with no descriptor of ours besides the three standard ones.
// - Reading a piped stream is the caller's job; run_captured reads both output
//   streams together so that a chatty child cannot block on a full pipe.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/processes.h"

namespace qm::platform {

// What a standard stream of the child is connected to: `descriptor` is an
// open file of the caller's (SpawnOptions::out_descriptor, err_descriptor),
// which the caller keeps and closes.
enum class Stdio { inherit, null, pipe, descriptor };

struct SpawnOptions {
  // A path (anything with a '/'), or a bare name found on PATH.
  std::filesystem::path program;
  // The arguments after the program's own name.
  std::vector<std::string> args;
  // Changes to this process's environment: a value sets the variable, none
  // removes it.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // The child's current folder; none keeps ours.
  std::optional<std::filesystem::path> working_folder;
  Stdio in = Stdio::null;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  int out_descriptor = -1;
  int err_descriptor = -1;
  // A program meant to outlive us (a daemon started for later commands): it
  // is not ended when this process ends and runs in a session of its own.
  bool outlives_parent = false;
  // The child is the first process of a process namespace of its own (in a
  // user namespace of its own as well where this process is not root, with
  // only our own user and group in it): when it ends, by whatever cause, the
  // kernel ends every process it started, those that left it included.
  // Fails with the system's refusal (EPERM, EINVAL, ENOSPC) where no such
  // namespace may be made.
  bool own_process_namespace = false;
  // For a child that cannot be the first process of a namespace of its own
  // (a setuid program): it runs below a process of ours that takes in every
  // process it leaves without a parent (a subreaper), and that, when the
  // child ends, when we die, or when it is told to end (SIGTERM, which
  // killing this child sends in place of SIGKILL), kills every process it
  // holds and then ends as the child did. Fails (ENOSYS) where the kernel
  // cannot list a process's children.
  bool ends_what_it_leaves = false;
};

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
  int code = -1;   // -1 when ended by a signal
  int signal = 0;  // 0 when it exited
  bool success() const { return signal == 0 && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// An owned file descriptor; closed when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

class Child {
 public:
  // Starts the program. Fails when it cannot be found or started; the text is
  // the operating system's (for example "No such file or directory (os error 2)"),
  // or, for a program (its interpreter or the script it is handed) that an
  // agent round could replace, the guard's refusal (platform/program_guard.h).
  static Result<Child> spawn(const SpawnOptions& options);

  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills (SIGKILL) and reaps a child that is still running.
  ~Child();

  int pid() const { return pid_; }

  // The parent's ends of the piped streams (invalid when not piped). Taking
  // one hands it over to the caller.
  Fd& stdin_pipe() { return in_; }
  Fd& stdout_pipe() { return out_; }
  Fd& stderr_pipe() { return err_; }

  // True until the child has ended; reaps it when it has.
  bool is_running();
  // The exit status once the child has been reaped.
  std::optional<ExitStatus> exit_status() const { return status_; }

  // Waits for the end of the child.
  ExitStatus wait();
  // Waits at most `limit`; none when the child is still running then.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  // SIGTERM, then SIGKILL when the child has not ended after `grace`; waits.
  ExitStatus terminate_and_wait(std::chrono::milliseconds grace);
  // SIGKILL and wait.
  ExitStatus kill_and_wait();
  // Lets the child go on by itself: it is neither waited for nor stopped.
  void detach();

 private:
  Child() = default;
  void reap_blocking();
  bool reap_nonblocking();
  void release();

  int pid_ = -1;
  // Killed by SIGTERM: the process between us and the program, which ends
  // what the program left (SpawnOptions::ends_what_it_leaves).
  bool ends_what_it_leaves_ = false;
  std::optional<ProcessHandle> pidfd_;
  Fd in_, out_, err_;
  std::optional<ExitStatus> status_;
};

// The outcome of a run of a child to its end.
struct CapturedRun {
  ExitStatus status;
  std::string out;         // standard output, when piped
  std::string err;         // standard error, when piped
  bool timed_out = false;  // the time limit passed and the child was killed
};

// Runs the child to its end: writes `input` to its standard input (when
// piped) and closes it, reads its piped output streams whole, and kills it
// when `time_limit` passes (timed_out is then set). Fails only when the child
// cannot be started.
Result<CapturedRun> run_captured(const SpawnOptions& options,
                                 std::optional<std::chrono::milliseconds> time_limit = std::nullopt,
                                 std::string_view input = {});
// The same for a child already started (its piped streams not yet taken).
CapturedRun capture_run(Child& child, std::optional<std::chrono::milliseconds> time_limit = std::nullopt,
                        std::string_view input = {});

// The first executable regular file named `name` in the folders of PATH
// (relative and empty entries skipped, so the current folder never counts),
// passing over one an agent round could replace (platform/program_guard.h).
std::optional<std::filesystem::path> find_on_search_path(std::string_view name);

// `name` in the folder of the running executable, when it is an executable
// regular file there that no agent round could replace.
std::optional<std::filesystem::path> find_program_beside_exe(std::string_view name);

}  // namespace qm::platform
