// The replies of the local model servers, as the daemon reads them: the
// Ollama-style server's records (tags, ps, one pull stream line, a
// generation) are the shared ones of the model layer; the chat-completions
// reply of the SwiftLM-style server is read here only. Keys not listed are
// ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "core/models/model_server_replies.h"

namespace qm::integrations::ollama {

using models::GenerateResponse;
using models::ModelInfo;
using models::PsModelInfo;
using models::PsResponse;
using models::PullResponse;
using models::TagsResponse;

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
inline constexpr auto describe<model_replies::ChatMessage> =
    record<model_replies::ChatMessage>("ChatMessage", field(&model_replies::ChatMessage::content, "content"));
template <>
inline constexpr auto describe<model_replies::ChatChoice> =
    record<model_replies::ChatChoice>("ChatChoice", field(&model_replies::ChatChoice::message, "message"));
template <>
inline constexpr auto describe<model_replies::ChatCompletionResponse> = record<model_replies::ChatCompletionResponse>(
    "ChatCompletionResponse", field(&model_replies::ChatCompletionResponse::choices, "choices"));
}  // namespace qm::codec
