// The SwiftLM sidecar: the chat and vision model server the daemon runs as a
// child on 127.0.0.1, held by the daemon while it is loaded. This file finds
// the program, starts it with its command line, memory limit, log file and
// output reader, and stops it (explicitly or when the handle is dropped).
// Nothing here tests the operating system: where a macOS convention is
// missing (no "hw.memsize" from sysctl, no Library/Logs) the fallbacks below
// apply, so the same steps run everywhere.
//
//   auto sidecar = std::make_shared<SwiftLmSidecar>();
//   if (auto program = locate_swiftlm_binary())
//     if (auto started = start_swiftlm_sidecar(*sidecar, *program, "mlx-model", kSwiftLmPort, true); !started)
//       log(started.error());
//   (void)stop_swiftlm_sidecar(*sidecar);              // or drop the last reference
//
// Rules: start and stop block for their whole run (memory probe, spawn, kill
// and wait) under the handle's lock, so concurrent starts start at most one
// server and a stop never overlaps a start. The handle does not watch its
// child: a server that exits by itself stays held until the next stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::integrations::ollama {

inline constexpr std::uint16_t kSwiftLmPort = 5413;
inline constexpr std::string_view kSwiftLmSidecarLog = "quillmoor::integrations::swiftlm::sidecar";
// "http://127.0.0.1:<kSwiftLmPort>": where the local model answers.
std::string swiftlm_base_url();

class SwiftLmSidecar {
 public:
  SwiftLmSidecar() = default;
  ~SwiftLmSidecar();
  SwiftLmSidecar(const SwiftLmSidecar&) = delete;
  SwiftLmSidecar& operator=(const SwiftLmSidecar&) = delete;

 private:
  friend std::optional<std::uint32_t> swiftlm_sidecar_pid(SwiftLmSidecar&);
  friend Result<void> stop_swiftlm_sidecar(SwiftLmSidecar&);
  friend Result<void> start_swiftlm_sidecar(SwiftLmSidecar&, const std::filesystem::path&, const std::string&,
                                            std::uint16_t, bool);
  std::mutex mutex_;
  std::optional<platform::Child> child_;
};

// The id of the process the sidecar holds; none when it holds none. The lock
// is held only while the id is read.
std::optional<std::uint32_t> swiftlm_sidecar_pid(SwiftLmSidecar& sidecar);
// Ends the held process, if any; a sidecar that holds none stops at once,
// without a log line.
Result<void> stop_swiftlm_sidecar(SwiftLmSidecar& sidecar);
// Starts SwiftLM from `program` on 127.0.0.1:`port` serving `model`; a
// handle that already holds a child only warns and succeeds.
Result<void> start_swiftlm_sidecar(SwiftLmSidecar& sidecar, const std::filesystem::path& program,
                                   const std::string& model, std::uint16_t port, bool vision);

// The SwiftLM program of this build, looked for from the folder of the
// running executable; none when that path cannot be read.
std::optional<std::filesystem::path> locate_swiftlm_binary();
// The same from the executable folder `exe_folder`: the application bundle's
// copy (../Resources/SwiftLM/SwiftLM), then SwiftLM beside it, then the
// development copies under macos-app/binaries/SwiftLM-<triple> and
// binaries/SwiftLM-<triple> of it and its five nearest ancestors. The first
// match is returned as built (not made absolute).
std::optional<std::filesystem::path> locate_swiftlm_binary_from(const std::filesystem::path& exe_folder);

// The --mem-limit in MiB from what "sysctl -n hw.memsize" printed (none: it
// could not be run): 45 % of the byte count, within [10000, 24000]; output
// that is no unsigned decimal number counts as 16 GiB.
std::uint64_t swiftlm_mem_limit_from_probe(std::optional<std::string_view> probe_output);
// Runs the probe and applies the rule above.
std::uint64_t probe_swiftlm_mem_limit();

// $HOME/Library/Logs/<bundle id>/swiftlm-sidecar.log; relative when HOME is
// unset or not valid text.
std::filesystem::path swiftlm_log_path();

// The arguments after the program's name, in their fixed order.
std::vector<std::string> swiftlm_command_args(const std::string& model, std::uint16_t port, bool vision,
                                              std::uint64_t mem_limit_mb);

}  // namespace qm::integrations::ollama
