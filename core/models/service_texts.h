// Fixed vocabularies of records that the daemon reads from local services or
// reports about them: the reverse geocoder's answer, the speech engine's
// compute path, the texts of a failed transcription and of a stopped download,
// and the download-folder read rule of the coding agent's settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// One reverse-geocoding answer. Its reader knows the keys locality, country,
// adminArea, subLocality and error (exactly) and skips every other key.
struct GeocodeResult {
  std::optional<std::string> locality;
  std::optional<std::string> country;
  std::optional<std::string> admin_area;
  std::optional<std::string> sub_locality;
  std::optional<std::string> error;
  friend bool operator==(const GeocodeResult&, const GeocodeResult&) = default;
};

// How the speech engine runs, as the status reply names it.
enum class WhisperBackend { metal = 0, vulkan = 1, cpu_build = 2, cpu_by_config = 3, cpu_fallback = 4 };

// "metal", "vulkan", "cpu-build", "cpu-by-config", "cpu-fallback".
std::string_view whisper_backend_text(WhisperBackend backend);

// A failed transcription as the speech-engine client hands it up.
struct TranscribeFailure {
  enum class Kind { aborted, stalled_ten_minutes, not_applicable, stalled, other };
  Kind kind = Kind::other;
  std::string detail;  // not_applicable, stalled and other only
};

// The text by which a failed transcription is shown and logged.
std::string transcribe_failure_text(const TranscribeFailure& failure);

// The failure of a download that its caller stopped.
inline constexpr std::string_view kDownloadAbortedByCaller = "Download aborted by caller";

// The rule that lets the coding agent read what the browser automation
// downloaded.
inline constexpr std::string_view kBrowserDownloadsReadRule = "Read(~/.browser-automation/downloads/**)";

// Appends kBrowserDownloadsReadRule to the agent settings' permissions.allow
// list when that list exists and holds no string equal to it; answers whether
// it appended. Nothing else in the settings changes.
bool add_browser_downloads_read_rule(json::Value& settings);

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::GeocodeResult> = record<models::GeocodeResult>(
    "GeocodeResult", field(&models::GeocodeResult::locality, "locality"),
    field(&models::GeocodeResult::country, "country"), field(&models::GeocodeResult::admin_area, "adminArea"),
    field(&models::GeocodeResult::sub_locality, "subLocality"), field(&models::GeocodeResult::error, "error"));

template <>
inline constexpr auto describe_enum<models::WhisperBackend> = enumeration<models::WhisperBackend>(
    "WhisperBackend", word(models::WhisperBackend::metal, "metal"), word(models::WhisperBackend::vulkan, "vulkan"),
    word(models::WhisperBackend::cpu_build, "cpu-build"), word(models::WhisperBackend::cpu_by_config, "cpu-by-config"),
    word(models::WhisperBackend::cpu_fallback, "cpu-fallback"));
QM_CODEC_COMPILED_ONCE(models::GeocodeResult);

}  // namespace qm::codec
