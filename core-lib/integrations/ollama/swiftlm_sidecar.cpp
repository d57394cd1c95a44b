#include "core-lib/integrations/ollama/swiftlm_sidecar.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

#include <fmt/core.h>

#include "core-lib/integrations/model_download_progress.h"
#include "core-lib/integrations/ollama/swiftlm_output.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/processes.h"

namespace qm::integrations::ollama {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMinMemLimitMb = 10000;
constexpr std::uint64_t kMaxMemLimitMb = 24000;
constexpr std::uint64_t kFallbackMemLimitMb = 7372;  // 45 % of 16 GiB
constexpr std::string_view kTargetTriples[] = {"aarch64-apple-darwin", "x86_64-apple-darwin"};

platform::Fd open_for_append(const fs::path& path) {
  return platform::Fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string swiftlm_base_url() { return "http://127.0.0.1:" + std::to_string(kSwiftLmPort); }

SwiftLmSidecar::~SwiftLmSidecar() {
  if (auto stopped = stop_swiftlm_sidecar(*this); !stopped)
    log::error(kSwiftLmSidecarLog, "Error stopping SwiftLM on drop: {}", stopped.error().display());
}

std::optional<std::uint32_t> swiftlm_sidecar_pid(SwiftLmSidecar& sidecar) {
  std::lock_guard lock(sidecar.mutex_);
  if (!sidecar.child_) return std::nullopt;
  return static_cast<std::uint32_t>(sidecar.child_->pid());
}

Result<void> stop_swiftlm_sidecar(SwiftLmSidecar& sidecar) {
  std::lock_guard lock(sidecar.mutex_);
  std::optional<platform::Child> child;
  child.swap(sidecar.child_);
  if (!child) return {};
  log::info(kSwiftLmSidecarLog, "Stopping SwiftLM sidecar");
  child->kill_and_wait();
  log::info(kSwiftLmSidecarLog, "SwiftLM sidecar stopped");
  return {};
}

std::optional<fs::path> locate_swiftlm_binary_from(const fs::path& exe_folder) {
  std::error_code ec;
  auto exists = [&](const fs::path& p) { return fs::exists(p, ec); };
  auto is_file = [&](const fs::path& p) { return fs::is_regular_file(p, ec); };
  if (const fs::path bundled = exe_folder / ".." / "Resources" / "SwiftLM" / "SwiftLM"; exists(bundled)) return bundled;
  if (const fs::path beside = exe_folder / "SwiftLM"; exists(beside)) return beside;
  fs::path level = exe_folder;
  for (int i = 0; i < 6; ++i) {
    for (const fs::path& binaries : {level / "macos-app" / "binaries", level / "binaries"}) {
      for (std::string_view triple : kTargetTriples) {
        const fs::path folder = binaries / fmt::format("SwiftLM-{}", triple);
        if (exists(folder / "SwiftLM")) return folder / "SwiftLM";
        if (is_file(folder)) return folder;
      }
    }
    if (!level.has_parent_path() || level.parent_path() == level) break;
    level = level.parent_path();
  }
  return std::nullopt;
}

std::optional<fs::path> locate_swiftlm_binary() {
  auto exe = platform::current_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return locate_swiftlm_binary_from(exe->parent_path());
}

std::uint64_t swiftlm_mem_limit_from_probe(std::optional<std::string_view> probe_output) {
  std::uint64_t limit = kFallbackMemLimitMb;
  if (probe_output) {
    const std::string text = base::lossy_utf8(*probe_output);
    if (auto bytes = read_unsigned(base::trim(text))) limit = *bytes / 1048576 * 45 / 100;
  }
  return std::clamp(limit, kMinMemLimitMb, kMaxMemLimitMb);
}

std::uint64_t probe_swiftlm_mem_limit() {
  platform::SpawnOptions o;
  o.program = "sysctl";
  o.args = {"-n", "hw.memsize"};
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::null;
  auto run = platform::run_captured(o);
  if (!run) return swiftlm_mem_limit_from_probe(std::nullopt);
  return swiftlm_mem_limit_from_probe(run->out);
}

fs::path swiftlm_log_path() {
  const char* home = std::getenv("HOME");
  const std::string text = home != nullptr && base::is_valid_utf8(home) ? home : "";
  return base::logs_dir_for(fs::path(text), base::app_bundle_id(), base::app_display_name(), false) /
         "swiftlm-sidecar.log";
}

std::vector<std::string> swiftlm_command_args(const std::string& model, std::uint16_t port, bool vision,
                                              std::uint64_t mem_limit_mb) {
  std::vector<std::string> args = {"--model", model, "--host", "127.0.0.1", "--port", std::to_string(port)};
  if (vision) args.emplace_back("--vision");
  args.insert(args.end(), {"--ctx-size", "8192", "--mem-limit", std::to_string(mem_limit_mb)});
  return args;
}

Result<void> start_swiftlm_sidecar(SwiftLmSidecar& sidecar, const fs::path& program, const std::string& model,
                                   std::uint16_t port, bool vision) {
  std::lock_guard lock(sidecar.mutex_);
  if (sidecar.child_) {
    log::warn(kSwiftLmSidecarLog, "SwiftLM sidecar already running");
    return {};
  }
  log::info(kSwiftLmSidecarLog, "Starting SwiftLM sidecar from: {} (port {}, model {}, vision {})",
            base::display_path(program), port, model, vision);
  const fs::path log_path = swiftlm_log_path();
  {
    std::error_code ec;
    fs::create_directories(log_path.parent_path(), ec);  // the open below decides
  }
  platform::Fd log_fd = open_for_append(log_path);
  if (!log_fd)
    return fail(fmt::format("Failed to open SwiftLM log {}: {}", base::display_path(log_path),
                            Error::from_errno(errno).display()));
  platform::SpawnOptions o;
  o.program = program;
  o.args = swiftlm_command_args(model, port, vision, probe_swiftlm_mem_limit());
  o.in = platform::Stdio::inherit;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::descriptor;
  o.err_descriptor = log_fd.get();
  auto child = platform::Child::spawn(o);
  if (!child) return fail("Failed to start SwiftLM: " + child.error().display());
  log_fd.reset();
  std::thread([pipe = std::move(child->stdout_pipe()), log_path, model]() mutable {
    ModelDownloadProgress reporter{model, "vlm-swiftlm", 0, 0};
    pump_swiftlm_output(std::move(pipe), open_for_append(log_path), reporter);
  }).detach();
  const int pid = child->pid();
  log::info(kSwiftLmSidecarLog, "SwiftLM sidecar started on port {} (pid={}, log={})", port, pid,
            base::display_path(log_path));
  sidecar.child_ = std::move(*child);
  return {};
}

}  // namespace qm::integrations::ollama
