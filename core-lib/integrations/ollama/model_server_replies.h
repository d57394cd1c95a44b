// The replies of the local model servers, as the daemon reads them: the
// Ollama-style server (tags, ps, one pull stream line, a generation) and the
// chat-completions reply of the SwiftLM-style server. Keys not listed are
// ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/codec.h"

namespace qm::integrations::ollama {

struct ModelInfo {
  std::string name;
};
struct TagsResponse {
  std::vector<ModelInfo> models;
};
struct PsModelInfo {
  std::string name;
  std::uint64_t size = 0;       // bytes the loaded model takes
  std::uint64_t size_vram = 0;  // bytes of it in GPU memory
};
struct PsResponse {
  std::vector<PsModelInfo> models;
};
struct PullResponse {
  std::string status;
  std::uint64_t total = 0;
  std::uint64_t completed = 0;
};
struct GenerateResponse {
  std::string response;
};
struct ChatMessage {
  std::optional<std::string> content;  // missing or null reads as an empty caption
};
struct ChatChoice {
  ChatMessage message;
};
struct ChatCompletionResponse {
  std::vector<ChatChoice> choices;
};

}  // namespace qm::integrations::ollama

namespace qm::codec {
namespace model_replies = qm::integrations::ollama;
template <>
inline constexpr auto describe<model_replies::ModelInfo> = record<model_replies::ModelInfo>("ModelInfo", field(&model_replies::ModelInfo::name, "name"));
template <>
inline constexpr auto describe<model_replies::TagsResponse> =
    record<model_replies::TagsResponse>("TagsResponse", field(&model_replies::TagsResponse::models, "models"));
template <>
inline constexpr auto describe<model_replies::PsModelInfo> = record<model_replies::PsModelInfo>(
    "PsModelInfo", field(&model_replies::PsModelInfo::name, "name"), field(&model_replies::PsModelInfo::size, "size").defaulted(),
    field(&model_replies::PsModelInfo::size_vram, "size_vram").defaulted());
template <>
inline constexpr auto describe<model_replies::PsResponse> =
    record<model_replies::PsResponse>("PsResponse", field(&model_replies::PsResponse::models, "models"));
template <>
inline constexpr auto describe<model_replies::PullResponse> = record<model_replies::PullResponse>(
    "PullResponse", field(&model_replies::PullResponse::status, "status"), field(&model_replies::PullResponse::total, "total").defaulted(),
    field(&model_replies::PullResponse::completed, "completed").defaulted());
template <>
inline constexpr auto describe<model_replies::GenerateResponse> =
    record<model_replies::GenerateResponse>("GenerateResponse", field(&model_replies::GenerateResponse::response, "response"));
template <>
inline constexpr auto describe<model_replies::ChatMessage> =
    record<model_replies::ChatMessage>("ChatMessage", field(&model_replies::ChatMessage::content, "content"));
template <>
inline constexpr auto describe<model_replies::ChatChoice> =
    record<model_replies::ChatChoice>("ChatChoice", field(&model_replies::ChatChoice::message, "message"));
template <>
inline constexpr auto describe<model_replies::ChatCompletionResponse> = record<model_replies::ChatCompletionResponse>(
    "ChatCompletionResponse", field(&model_replies::ChatCompletionResponse::choices, "choices"));
}  // namespace qm::codec
