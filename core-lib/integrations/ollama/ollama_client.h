// The daemon's client of the local model server (the Ollama HTTP API): is it
// there, which models are installed and which are in memory, pull a model
// with its progress on the event bus, unload one, and two non-streaming
// generations (a reply bound to a JSON schema, and a caption of images).
//
//   auto client = std::make_shared<OllamaClient>(ollama_base_url());
//   if (!client->is_available()) ...
//   auto names = client->list_models();                 // "Failed to list models: HTTP 500 ..."
//   auto text = client->generate_structured(model, prompt, schema);
//   client->pull_model("qwen3:4b", "vlm");              // progress events of kind "vlm"
//
// Rules: every call blocks its thread (async callers run it on the blocking
// pool). Failure texts are part of the interface: callers and the circuit
// breaker search them ("Failed to send request to Ollama", "Ollama API error
// (HTTP 500 ..."), and the transport's own text follows as the cause. Two
// pulls of one model through one client send one request; the entry is let
// go however the pull ends, so a failed pull can be tried again.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "core-lib/integrations/ollama/model_server_replies.h"
#include "base/http_client.h"
#include "platform/error.h"

namespace qm::integrations::ollama {

struct PullStatus {
  std::string model;
  std::string status = "starting";
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  double percent = 0;
};

// Time limits of the single requests; the listings and the pull wait at most
// `listing` for the reply head (a server that accepts and stays silent).
struct OllamaTimeouts {
  std::chrono::milliseconds listing{std::chrono::seconds(10)};
  std::chrono::milliseconds unload{std::chrono::seconds(30)};
  std::chrono::milliseconds structured{std::chrono::seconds(60)};
  std::chrono::milliseconds images{std::chrono::seconds(600)};
  std::chrono::milliseconds pull_piece{std::chrono::seconds(300)};
};

class OllamaClient {
 public:
  explicit OllamaClient(std::string base_url, OllamaTimeouts timeouts = {});

  const std::string& base_url() const { return base_url_; }
  // True for any 2xx answer of /api/version; never an error.
  bool is_available() const;
  Result<std::vector<std::string>> list_models() const;
  Result<std::vector<PsModelInfo>> list_running_models() const;
  // Pulls the model, reporting every progress line with `kind`.
  Result<void> pull_model(const std::string& model, std::string_view kind);
  Result<void> unload_model(const std::string& model) const;
  // The reply's `response`, trimmed.
  Result<std::string> generate_structured(const std::string& model, const std::string& prompt,
                                          const json::Value& schema) const;
  Result<std::string> generate_with_images(const std::string& model, const std::string& prompt,
                                           const std::vector<std::string>& images_base64) const;
  // The entries of pulls running now (for tests and status).
  std::vector<PullStatus> pulls() const;

 private:
  Result<std::string> generate(const std::string& body, std::chrono::milliseconds limit) const;
  // Handles one pull stream line; true when it was the "success" line.
  bool pull_line(const std::string& model, std::string_view kind, std::string_view line);

  std::string base_url_;
  OllamaTimeouts timeouts_;
  base::HttpClient http_;
  mutable std::mutex pulls_mutex_;
  std::map<std::string, PullStatus, std::less<>> pulls_;
};

// A client of the SwiftLM-style chat-completions server.
class SwiftLmClient {
 public:
  explicit SwiftLmClient(std::string base_url);
  const std::string& base_url() const { return base_url_; }
  // The first choice's content, trimmed; empty when there is no choice.
  Result<std::string> caption_image(const std::string& model, const std::string& image_base64,
                                    const std::string& prompt) const;

 private:
  std::string base_url_;
  base::HttpClient http_;
};

// What the readiness watch of a freshly started SwiftLM polls with: the base
// address as given and a client with the library's default settings.
struct SwiftLmHealthClient {
  std::string base_url;
  base::HttpClient http;
};
SwiftLmHealthClient new_swiftlm_health_client(std::string base_url);

// The chat-completions body of one picture caption, keys in byte order.
json::Value build_caption_chat_body(const std::string& model, const std::string& image_base64,
                                    const std::string& prompt);

// The generation body of a caption over images.
std::string caption_generate_body(const std::string& model, const std::string& prompt,
                                  const std::vector<std::string>& images_base64);

}  // namespace qm::integrations::ollama
