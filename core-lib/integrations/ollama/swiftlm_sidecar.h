// The SwiftLM sidecar: the chat and vision model server of Apple Silicon
// machines, held by the daemon while it runs. SwiftLM does not run on this
// platform, so no sidecar here ever holds a process: there is no program to
// find, a start fails, and the process id and stop answer for an empty
// handle. The handle keeps the shape the daemon's slot and routes expect.
//
//   auto pid = swiftlm_sidecar_pid(sidecar);          // none: nothing runs
//   if (auto stopped = stop_swiftlm_sidecar(sidecar); !stopped) log(...);
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::integrations::ollama {

inline constexpr std::uint16_t kSwiftLmPort = 5413;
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
  std::mutex mutex_;
  std::optional<platform::Child> child_;
};

// The id of the process the sidecar holds; none when it holds none. The lock
// is held only while the id is read.
std::optional<std::uint32_t> swiftlm_sidecar_pid(SwiftLmSidecar& sidecar);
// Ends the held process, if any; a sidecar that holds none stops at once.
Result<void> stop_swiftlm_sidecar(SwiftLmSidecar& sidecar);
// The SwiftLM program of this build: none on this platform.
std::optional<std::filesystem::path> locate_swiftlm_binary();
// Fails: SwiftLM runs on Apple Silicon only.
Result<void> start_swiftlm_sidecar(SwiftLmSidecar& sidecar, const std::filesystem::path& program,
                                   std::uint16_t port, const std::string& model);

}  // namespace qm::integrations::ollama
