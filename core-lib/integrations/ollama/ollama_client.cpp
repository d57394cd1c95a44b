#include "core-lib/integrations/ollama/ollama_client.h"

#include <fmt/core.h>

#include "core-lib/integrations/model_download_progress.h"
#include "base/log.h"
#include "base/text.h"

namespace qm::integrations::ollama {

struct PullRequest {
  std::string name;
  bool stream = true;
};
struct StructuredGenerateRequest {
  std::string model;
  std::string prompt;
  bool stream = false;
  json::Value format;
};
struct GenerateRequest {
  std::string model;
  std::string prompt;
  std::vector<std::string> images;
  bool stream = false;
  bool think = false;
};
struct UnloadRequest {
  std::string model;
  std::uint64_t keep_alive = 0;
};

}  // namespace qm::integrations::ollama

namespace qm::codec {
namespace oc = qm::integrations::ollama;
template <>
inline constexpr auto describe<oc::PullRequest> = record<oc::PullRequest>("PullRequest",
                                                                          field(&oc::PullRequest::name, "name"),
                                                                          field(&oc::PullRequest::stream, "stream"));
template <>
inline constexpr auto describe<oc::StructuredGenerateRequest> = record<oc::StructuredGenerateRequest>(
    "StructuredGenerateRequest", field(&oc::StructuredGenerateRequest::model, "model"),
    field(&oc::StructuredGenerateRequest::prompt, "prompt"), field(&oc::StructuredGenerateRequest::stream, "stream"),
    field(&oc::StructuredGenerateRequest::format, "format"));
template <>
inline constexpr auto describe<oc::GenerateRequest> = record<oc::GenerateRequest>(
    "GenerateRequest", field(&oc::GenerateRequest::model, "model"), field(&oc::GenerateRequest::prompt, "prompt"),
    field(&oc::GenerateRequest::images, "images"), field(&oc::GenerateRequest::stream, "stream"),
    field(&oc::GenerateRequest::think, "think"));
template <>
inline constexpr auto describe<oc::UnloadRequest> = record<oc::UnloadRequest>(
    "UnloadRequest", field(&oc::UnloadRequest::model, "model"), field(&oc::UnloadRequest::keep_alive, "keep_alive"));
}  // namespace qm::codec

namespace qm::integrations::ollama {

namespace {

constexpr std::string_view kOllamaClientLog = "quillmoor::integrations::ollama::client";
constexpr std::size_t kLongestPullLine = std::size_t{1} << 20;
// Far past any listing, caption or chat answer: a server on the model port
// that never stops sending must not fill the memory, and a caption, written
// into its note twice, must leave the note within the most a note may hold.
constexpr std::uint64_t kLongestReply = std::uint64_t{8} << 20;

bool ok_status(int status) { return status >= 200 && status <= 299; }

std::string trimmed(std::string_view text) { return std::string(base::trim(text)); }

template <class T>
Result<T> read_reply(base::HttpResponse& reply) {
  auto text = reply.text(kLongestReply);
  if (!text) return fail(text.error());
  return codec::read_from_text<T>(*text);
}

}  // namespace

OllamaClient::OllamaClient(std::string base_url, OllamaTimeouts timeouts)
    : base_url_(std::move(base_url)), timeouts_(timeouts) {}

bool OllamaClient::is_available() const {
  auto request = base::HttpRequest::get(base_url_ + "/api/version");
  request.timeout = timeouts_.listing;
  auto reply = http_.send(request);
  return reply && ok_status(reply->status());
}

Result<std::vector<std::string>> OllamaClient::list_models() const {
  auto request = base::HttpRequest::get(base_url_ + "/api/tags");
  request.timeout = timeouts_.listing;
  auto reply = http_.send(request);
  if (!reply) return fail(reply.error().context("Failed to list models"));
  if (!ok_status(reply->status()))
    return fail(fmt::format("Failed to list models: HTTP {}", base::http_status_text(reply->status())));
  auto tags = read_reply<TagsResponse>(*reply);
  if (!tags) return fail(tags.error().context(std::string(models::kTagsReplyUnreadable)));
  std::vector<std::string> names;
  names.reserve(tags->models.size());
  for (ModelInfo& m : tags->models) names.push_back(std::move(m.name));
  return names;
}

Result<std::vector<PsModelInfo>> OllamaClient::list_running_models() const {
  auto request = base::HttpRequest::get(base_url_ + "/api/ps");
  request.timeout = timeouts_.listing;
  auto reply = http_.send(request);
  if (!reply) return fail(reply.error().context("Failed to list running models"));
  if (!ok_status(reply->status()))
    return fail(fmt::format("Failed to list running models: HTTP {}", base::http_status_text(reply->status())));
  auto ps = read_reply<PsResponse>(*reply);
  if (!ps) return fail(ps.error().context(std::string(models::kPsReplyUnreadable)));
  return std::move(ps->models);
}

bool OllamaClient::pull_line(const std::string& model, std::string_view kind, std::string_view line) {
  if (base::trim(line).empty()) return false;
  auto parsed = codec::read_from_text<PullResponse>(line);
  if (!parsed) return false;  // an error line, or a line the server garbled
  std::lock_guard lock(pulls_mutex_);
  auto [it, inserted] = pulls_.try_emplace(model, PullStatus{model, "", 0, 0, 0});
  PullStatus& entry = it->second;
  entry.status = parsed->status;
  entry.completed = parsed->completed;
  entry.total = parsed->total;
  if (entry.total != 0) entry.percent = static_cast<double>(entry.completed) / static_cast<double>(entry.total) * 100.0;
  log::debug(kOllamaClientLog, "Download progress (Ollama: {}): {} - {:.1f}% ({:.1f}MB/{:.1f}MB)", model, entry.status,
             entry.percent, static_cast<double>(entry.completed) / 1048576.0,
             static_cast<double>(entry.total) / 1048576.0);
  ModelDownloadProgress reporter{model, kind, 0, 0};
  report_model_download_progress(reporter, entry.completed, entry.total, entry.status);
  if (parsed->status != "success") return false;
  log::info(kOllamaClientLog, "Model {} pulled successfully", model);
  report_model_download_complete(reporter);
  return true;
}

Result<void> OllamaClient::pull_model(const std::string& model, std::string_view kind) {
  {
    std::lock_guard lock(pulls_mutex_);
    if (pulls_.contains(model)) return {};
    pulls_.emplace(model, PullStatus{model});
  }
  // The entry goes however the pull ends: one left behind would make every
  // later pull of the model through this client succeed without a request.
  struct Release {
    OllamaClient& self;
    const std::string& model;
    ~Release() {
      std::lock_guard lock(self.pulls_mutex_);
      self.pulls_.erase(model);
    }
  } release{*this, model};
  auto request = base::HttpRequest::json("POST", base_url_ + "/api/pull", codec::to_json_text(PullRequest{model}));
  request.head_timeout = timeouts_.listing;
  auto reply = http_.send(request);
  if (!reply) return fail(reply.error().context("Failed to start model pull"));
  if (!ok_status(reply->status()))
    return fail(fmt::format("Failed to pull model: HTTP {}", base::http_status_text(reply->status())));
  // Lines may arrive split across pieces: the rest of a piece waits for the
  // next one, so no progress line (or the "success" line) is lost.
  std::string pending;
  std::string last_error;
  for (;;) {
    auto piece = reply->next_piece(timeouts_.pull_piece);
    if (!piece) return fail(piece.error().context("Error reading stream"));
    if (piece->kind == base::BodyPiece::Kind::waited)
      return fail(Error("no data within the wait").context("Error reading stream"));
    const bool end = piece->kind == base::BodyPiece::Kind::end;
    if (!end) pending.append(piece->data);
    std::size_t start = 0;
    for (;;) {
      std::size_t nl = pending.find('\n', start);
      if (nl == std::string::npos) {
        if (!end) break;
        nl = pending.size();
      }
      std::string_view raw(pending.data() + start, nl - start);
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      const std::string line = base::lossy_utf8(raw);
      if (pull_line(model, kind, line)) return {};
      auto error_line = json::parse(line);
      if (error_line && error_line->is_object())
        if (const json::Value* e = error_line->find("error"); e && e->is_string()) last_error = e->as_string();
      start = nl + 1;
      if (start > pending.size()) break;
    }
    pending.erase(0, std::min(start, pending.size()));
    // A progress line is a few hundred bytes: a server that sends no line
    // break must not fill the memory.
    if (pending.size() > kLongestPullLine) return fail("Failed to pull model: a line of the stream passed 1 MiB");
    if (end) break;
  }
  // A stream that ends without "success" did not pull the model.
  if (!last_error.empty()) return fail(fmt::format("Failed to pull model: {}", last_error));
  return fail("Failed to pull model: the stream ended before success");
}

Result<void> OllamaClient::unload_model(const std::string& model) const {
  auto request =
      base::HttpRequest::json("POST", base_url_ + "/api/generate", codec::to_json_text(UnloadRequest{model}));
  request.timeout = timeouts_.unload;
  auto reply = http_.send(request);
  if (!reply) return fail(reply.error().context("Failed to ask ollama to unload"));
  if (!ok_status(reply->status()))
    return fail(fmt::format("ollama unload {}: HTTP {}", model, base::http_status_text(reply->status())));
  return {};
}

Result<std::string> OllamaClient::generate(const std::string& body, std::chrono::milliseconds limit) const {
  auto request = base::HttpRequest::json("POST", base_url_ + "/api/generate", body);
  request.timeout = limit;
  auto reply = http_.send(request);
  if (!reply) return fail(reply.error().context("Failed to send request to Ollama"));
  if (!ok_status(reply->status())) {
    auto text = reply->text(kLongestReply);
    return fail(fmt::format("Ollama API error (HTTP {}): {}", base::http_status_text(reply->status()),
                            text ? *text : std::string("Failed to read error response")));
  }
  auto parsed = read_reply<GenerateResponse>(*reply);
  if (!parsed) return fail(parsed.error().context(std::string(models::kGenerateReplyUnreadable)));
  return trimmed(parsed->response);
}

Result<std::string> OllamaClient::generate_structured(const std::string& model, const std::string& prompt,
                                                      const json::Value& schema) const {
  return generate(codec::to_json_text(StructuredGenerateRequest{model, prompt, false, schema}), timeouts_.structured);
}

std::string caption_generate_body(const std::string& model, const std::string& prompt,
                                  const std::vector<std::string>& images_base64) {
  return codec::to_json_text(GenerateRequest{model, prompt, images_base64});
}

Result<std::string> OllamaClient::generate_with_images(const std::string& model, const std::string& prompt,
                                                       const std::vector<std::string>& images_base64) const {
  return generate(caption_generate_body(model, prompt, images_base64), timeouts_.images);
}

std::vector<PullStatus> OllamaClient::pulls() const {
  std::lock_guard lock(pulls_mutex_);
  std::vector<PullStatus> out;
  for (const auto& [name, status] : pulls_) out.push_back(status);
  return out;
}

SwiftLmClient::SwiftLmClient(std::string base_url) : base_url_(std::move(base_url)) {}

SwiftLmHealthClient new_swiftlm_health_client(std::string base_url) {
  return {std::move(base_url), base::HttpClient()};
}

json::Value build_caption_chat_body(const std::string& model, const std::string& image_base64,
                                    const std::string& prompt) {
  json::Object text_part;
  text_part["type"] = json::Value(std::string("text"));
  text_part["text"] = json::Value(prompt);
  json::Object url;
  url["url"] = json::Value("data:image/jpeg;base64," + image_base64);
  json::Object image_part;
  image_part["type"] = json::Value(std::string("image_url"));
  image_part["image_url"] = json::Value(std::move(url));
  json::Array content;
  content.emplace_back(std::move(text_part));
  content.emplace_back(std::move(image_part));
  json::Object message;
  message["role"] = json::Value(std::string("user"));
  message["content"] = json::Value(std::move(content));
  json::Array messages;
  messages.emplace_back(std::move(message));
  json::Object body;
  body["model"] = json::Value(model);
  body["messages"] = json::Value(std::move(messages));
  body["max_tokens"] = json::Value(std::uint64_t{512});
  body["stream"] = json::Value(false);
  return json::Value(std::move(body));
}

Result<std::string> SwiftLmClient::caption_image(const std::string& model, const std::string& image_base64,
                                                 const std::string& prompt) const {
  auto request = base::HttpRequest::json("POST", base_url_ + "/v1/chat/completions",
                                         json::to_text(build_caption_chat_body(model, image_base64, prompt)));
  request.timeout = std::chrono::seconds(120);
  auto reply = http_.send(request);
  if (!reply) return fail(reply.error().context("Failed to POST to SwiftLM /v1/chat/completions"));
  if (!ok_status(reply->status())) {
    auto text = reply->text(kLongestReply);
    return fail(fmt::format("SwiftLM API error (HTTP {}): {}", base::http_status_text(reply->status()),
                            text ? *text : std::string("<unreadable>")));
  }
  auto parsed = read_reply<ChatCompletionResponse>(*reply);
  if (!parsed) return fail(parsed.error().context("Failed to parse SwiftLM chat-completions JSON"));
  if (parsed->choices.empty() || !parsed->choices.front().message.content) return std::string();
  return trimmed(*parsed->choices.front().message.content);
}

}  // namespace qm::integrations::ollama
