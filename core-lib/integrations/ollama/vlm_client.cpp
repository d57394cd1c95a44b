#include "core-lib/integrations/ollama/vlm_client.h"

#include <cstdlib>
#include <thread>

#include "base/log.h"
#include "core-lib/runtime/background.h"

namespace qm::integrations::ollama {

VlmClient new_vlm_client(bool use_swiftlm, std::string ollama_url, std::string swiftlm_url, OllamaTimeouts timeouts) {
  VlmClient c;
  if (use_swiftlm)
    c.swiftlm = std::make_shared<SwiftLmClient>(std::move(swiftlm_url));
  else
    c.ollama = std::make_shared<OllamaClient>(std::move(ollama_url), timeouts);
  return c;
}

Result<std::optional<std::vector<std::string>>> VlmClient::available_models() const {
  if (!ollama) return std::optional<std::vector<std::string>>();
  auto names = ollama->list_models();
  if (!names) return fail(names.error());
  return std::optional<std::vector<std::string>>(std::move(*names));
}

bool VlmClient::spawn_auto_pull(const std::string& model) const {
  if (!ollama) return false;
  runtime::start_guarded_thread("the VLM auto-pull", [client = ollama, model] {
    if (auto pulled = client->pull_model(model, "vlm"); !pulled)
      log::warn("quillmoor::integrations::vlm", "VLM auto-pull of '{}' failed: {}", model, pulled.error().message());
  });
  return true;
}

Result<std::string> VlmClient::caption_image(const std::string& model, const std::string& image_base64,
                                             const std::string& prompt) const {
  if (swiftlm) return swiftlm->caption_image(model, image_base64, prompt);
  return ollama->generate_with_images(model, prompt, {image_base64});
}

bool mlx_model_is_cached(const std::string& model) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return false;
  std::error_code ec;
  const auto path = std::filesystem::path(home) / "Library" / "Application Support" / "MLX" / "HuggingFace" / "models" /
                    model / "config.json";
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace qm::integrations::ollama
