// The payload of "asset-status-updated" on the transcription side: what an
// asset note just went through (picked up, loading the model, a segment,
// done, failed ...). Keys 1 to 6 are always written (null when absent); the
// last three only when they hold a value.
//
//   AssetStatusUpdate u{.file_path = note, .status = "processing",
//                       .audio_status = "processing", .item_type = "voice_memo",
//                       .detail = "picked_up"};
//   publish_asset_status(emitter, u);
#pragma once

#include <optional>
#include <string>

#include "codec/codec.h"
#include "core-lib/runtime/event_bus.h"

namespace qm::workers {

inline constexpr std::string_view kAssetStatusEvent = "asset-status-updated";

struct AssetStatusUpdate {
  std::string file_path{};
  std::string status{};
  std::optional<std::string> audio_status{};
  std::optional<std::string> visual_status{};
  std::string item_type{};  // "voice_memo" or "video"
  std::optional<std::string> detail{};
  std::optional<double> progress_percent{};  // a 32-bit figure; see float_figure
  std::optional<double> transcribed_secs{};
  std::optional<std::string> partial_text{};
  friend bool operator==(const AssetStatusUpdate&, const AssetStatusUpdate&) = default;
};

// A 32-bit figure as the double that prints as the float does (33.3f stays
// 33.3, not 33.29999923706055).
double float_figure(float value);

// Publishes `update` as "asset-status-updated"; never fails.
void publish_asset_status(runtime::EventEmitter& emitter, const AssetStatusUpdate& update);

}  // namespace qm::workers

namespace qm::codec {
template <>
inline constexpr auto describe<workers::AssetStatusUpdate> = record<workers::AssetStatusUpdate>(
    "AssetStatusUpdate", field(&workers::AssetStatusUpdate::file_path, "file_path"),
    field(&workers::AssetStatusUpdate::status, "status"),
    field(&workers::AssetStatusUpdate::audio_status, "audio_status"),
    field(&workers::AssetStatusUpdate::visual_status, "visual_status"),
    field(&workers::AssetStatusUpdate::item_type, "item_type"), field(&workers::AssetStatusUpdate::detail, "detail"),
    field(&workers::AssetStatusUpdate::progress_percent, "progress_percent").omit_if_none(),
    field(&workers::AssetStatusUpdate::transcribed_secs, "transcribed_secs").omit_if_none(),
    field(&workers::AssetStatusUpdate::partial_text, "partial_text").omit_if_none());
}  // namespace qm::codec
