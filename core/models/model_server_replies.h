// The parts of the local model server's replies that the program reads: the
// installed models (GET /api/tags), the models in memory (GET /api/ps), one
// line of a pull's streamed progress (POST /api/pull) and a generation's text
// (POST /api/generate). Every other key of the server's replies is skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// What the callers say when a reply does not read (the reader's failure
// follows as the cause where they keep it).
inline constexpr std::string_view kTagsReplyUnreadable = "Failed to parse response";
inline constexpr std::string_view kPsReplyUnreadable = "Failed to parse /api/ps response";
inline constexpr std::string_view kGenerateReplyUnreadable = "Failed to parse Ollama response JSON";

struct ModelInfo {
  std::string name;
  friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

struct TagsResponse {
  std::vector<ModelInfo> models;
  friend bool operator==(const TagsResponse&, const TagsResponse&) = default;
};

struct PsModelInfo {
  std::string name;
  std::uint64_t size = 0;       // bytes in memory
  std::uint64_t size_vram = 0;  // of these, bytes in GPU memory
  friend bool operator==(const PsModelInfo&, const PsModelInfo&) = default;
};

struct PsResponse {
  std::vector<PsModelInfo> models;
  friend bool operator==(const PsResponse&, const PsResponse&) = default;
};

// "success" as `status` marks the finished pull; the counts are bytes of the
// part being fetched, 0 when the line gives none.
struct PullResponse {
  std::string status;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  friend bool operator==(const PullResponse&, const PullResponse&) = default;
};

struct GenerateResponse {
  std::string response;
  friend bool operator==(const GenerateResponse&, const GenerateResponse&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::ModelInfo> = record<models::ModelInfo>("ModelInfo",
                                                                              field(&models::ModelInfo::name, "name"));
template <>
inline constexpr auto describe<models::TagsResponse> =
    record<models::TagsResponse>("TagsResponse", field(&models::TagsResponse::models, "models"));
template <>
inline constexpr auto describe<models::PsModelInfo> = record<models::PsModelInfo>(
    "PsModelInfo", field(&models::PsModelInfo::name, "name"), field(&models::PsModelInfo::size, "size"),
    field(&models::PsModelInfo::size_vram, "size_vram"));
template <>
inline constexpr auto describe<models::PsResponse> =
    record<models::PsResponse>("PsResponse", field(&models::PsResponse::models, "models"));
template <>
inline constexpr auto describe<models::PullResponse> =
    record<models::PullResponse>("PullResponse", field(&models::PullResponse::status, "status"),
                                 field(&models::PullResponse::completed, "completed").defaulted(),
                                 field(&models::PullResponse::total, "total").defaulted());
template <>
inline constexpr auto describe<models::GenerateResponse> =
    record<models::GenerateResponse>("GenerateResponse", field(&models::GenerateResponse::response, "response"));
QM_CODEC_COMPILED_ONCE(models::ModelInfo);
QM_CODEC_COMPILED_ONCE(models::TagsResponse);
QM_CODEC_COMPILED_ONCE(models::PsModelInfo);
QM_CODEC_COMPILED_ONCE(models::PsResponse);
QM_CODEC_COMPILED_ONCE(models::PullResponse);
QM_CODEC_COMPILED_ONCE(models::GenerateResponse);

}  // namespace qm::codec
