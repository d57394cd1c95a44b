// What passes between the daemon and its speech engine: the ready line the
// engine prints, the model-load body, and the newline-delimited events of a
// transcription answer. The client and the engine on this machine read and
// write them from these declarations, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "codec/codec.h"

namespace qm::models {

// The one line the engine prints on standard output once it listens.
struct ReadySignal {
  std::string status;
  std::uint16_t port = 0;
};

// Body of POST /v1/models/load. `gpu_device` and `no_gpu` are left out when
// they do not apply (no_gpu is only ever sent as true).
struct LoadModelRequest {
  std::string path;
  std::optional<std::uint32_t> gpu_device;
  std::optional<bool> no_gpu;
};

// One line of a transcription answer, tagged by its "type" member.
struct VuduProgress {
  std::int32_t progress = 0;  // percentage of the audio processed
};
struct VuduSegment {
  double start = 0;
  double end = 0;
  std::string text;  // as recognised; engines lead with a blank
  std::optional<std::int32_t> speaker;
};
struct VuduResult {
  std::string text;
};
struct VuduError {
  std::string message;
};
using VuduEvent = std::variant<VuduProgress, VuduSegment, VuduResult, VuduError>;

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::ReadySignal> = record<models::ReadySignal>(
    "ReadySignal", field(&models::ReadySignal::status, "status"), field(&models::ReadySignal::port, "port"));

template <>
inline constexpr auto describe<models::LoadModelRequest> =
    record<models::LoadModelRequest>("LoadModelRequest", field(&models::LoadModelRequest::path, "path"),
                                     field(&models::LoadModelRequest::gpu_device, "gpu_device").omit_if_none(),
                                     field(&models::LoadModelRequest::no_gpu, "no_gpu").omit_if_none());

template <>
inline constexpr auto describe<models::VuduProgress> =
    record<models::VuduProgress>("Progress", field(&models::VuduProgress::progress, "progress"));
template <>
inline constexpr auto describe<models::VuduSegment> = record<models::VuduSegment>(
    "Segment", field(&models::VuduSegment::start, "start"), field(&models::VuduSegment::end, "end"),
    field(&models::VuduSegment::text, "text"), field(&models::VuduSegment::speaker, "speaker").omit_if_none());
template <>
inline constexpr auto describe<models::VuduResult> =
    record<models::VuduResult>("Result", field(&models::VuduResult::text, "text"));
template <>
inline constexpr auto describe<models::VuduError> =
    record<models::VuduError>("Error", field(&models::VuduError::message, "message"));

template <>
inline constexpr auto describe_enum<models::VuduEvent> =
    variants<models::VuduEvent>("VuduEvent", struct_variant<models::VuduProgress>("progress"),
                                struct_variant<models::VuduSegment>("segment"),
                                struct_variant<models::VuduResult>("result"),
                                struct_variant<models::VuduError>("error"))
        .internally_tagged("type");

QM_CODEC_COMPILED_ONCE(models::ReadySignal);
QM_CODEC_COMPILED_ONCE(models::LoadModelRequest);
QM_CODEC_COMPILED_ONCE(models::VuduProgress);
QM_CODEC_COMPILED_ONCE(models::VuduSegment);
QM_CODEC_COMPILED_ONCE(models::VuduResult);
QM_CODEC_COMPILED_ONCE(models::VuduError);

}  // namespace qm::codec
