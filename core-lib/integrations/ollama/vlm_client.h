// The one interface through which photos and video frames are captioned: the
// local Ollama server or the SwiftLM chat-completions server, chosen by the
// `vlm_backend` setting. Blocking, like the clients under it.
//
//   VlmClient vlm = new_vlm_client(config.vlm_backend == VlmBackend::swiftlm, ollama_base_url(),
//                                  ollama::swiftlm_base_url());
//   auto models = vlm.available_models();   // none: the back-end keeps no list
//   auto text = vlm.caption_image(model, base64_jpeg, prompt);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/integrations/ollama/ollama_client.h"

namespace qm::integrations::ollama {

struct VlmClient {
  std::shared_ptr<OllamaClient> ollama;    // set for the Ollama back-end
  std::shared_ptr<SwiftLmClient> swiftlm;  // set for the SwiftLM back-end

  std::string_view backend_name() const { return swiftlm ? "swiftlm" : "ollama"; }
  // The installed names; none for SwiftLM, which keeps no list.
  Result<std::optional<std::vector<std::string>>> available_models() const;
  // Starts pulling the model in the background (Ollama only); false when
  // nothing was started.
  bool spawn_auto_pull(const std::string& model) const;
  Result<std::string> caption_image(const std::string& model, const std::string& image_base64,
                                    const std::string& prompt) const;
};

VlmClient new_vlm_client(bool use_swiftlm, std::string ollama_url, std::string swiftlm_url,
                         OllamaTimeouts timeouts = {});

// <home>/Library/Application Support/MLX/HuggingFace/models/<model>/config.json is a file.
bool mlx_model_is_cached(const std::string& model);

}  // namespace qm::integrations::ollama
