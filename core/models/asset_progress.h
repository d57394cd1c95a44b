// The progress of one asset as a client of the daemon's event stream reads it:
// the payload of "asset-status-updated" (written by the transcription side as
// its own status record), seven keys of which are kept and the rest skipped.
//
//   auto p = codec::read_from_value<AssetProgress>(event.payload);
//   if (p && p->file_path == note && p->audio_status == "done") ...
//
// Only `file_path` is required; the array form needs only its first element.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct AssetProgress {
  std::string file_path{};
  std::optional<std::string> status{};
  std::optional<std::string> audio_status{};
  std::optional<std::string> detail{};
  std::optional<double> progress_percent{};  // a 32-bit figure on the wire
  std::optional<double> transcribed_secs{};
  std::optional<std::string> partial_text{};
  friend bool operator==(const AssetProgress&, const AssetProgress&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::AssetProgress> =
    record<models::AssetProgress>("AssetProgress", field(&models::AssetProgress::file_path, "file_path"),
                                  field(&models::AssetProgress::status, "status").defaulted(),
                                  field(&models::AssetProgress::audio_status, "audio_status").defaulted(),
                                  field(&models::AssetProgress::detail, "detail").defaulted(),
                                  field(&models::AssetProgress::progress_percent, "progress_percent").defaulted(),
                                  field(&models::AssetProgress::transcribed_secs, "transcribed_secs").defaulted(),
                                  field(&models::AssetProgress::partial_text, "partial_text").defaulted());
QM_CODEC_COMPILED_ONCE(models::AssetProgress);

}  // namespace qm::codec
