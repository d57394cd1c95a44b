#include "core-lib/integrations/ollama/swiftlm_sidecar.h"

namespace qm::integrations::ollama {

std::string swiftlm_base_url() { return "http://127.0.0.1:" + std::to_string(kSwiftLmPort); }

SwiftLmSidecar::~SwiftLmSidecar() { (void)stop_swiftlm_sidecar(*this); }

std::optional<std::uint32_t> swiftlm_sidecar_pid(SwiftLmSidecar& sidecar) {
  std::lock_guard lock(sidecar.mutex_);
  if (!sidecar.child_) return std::nullopt;
  return static_cast<std::uint32_t>(sidecar.child_->pid());
}

Result<void> stop_swiftlm_sidecar(SwiftLmSidecar& sidecar) {
  std::optional<platform::Child> child;
  {
    std::lock_guard lock(sidecar.mutex_);
    child.swap(sidecar.child_);
  }
  if (child) child->kill_and_wait();
  return {};
}

std::optional<std::filesystem::path> locate_swiftlm_binary() { return std::nullopt; }

Result<void> start_swiftlm_sidecar(SwiftLmSidecar&, const std::filesystem::path&, std::uint16_t, const std::string&) {
  return fail("SwiftLM runs on Apple Silicon only");
}

}  // namespace qm::integrations::ollama
