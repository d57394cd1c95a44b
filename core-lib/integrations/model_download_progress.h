// The progress of one model download as "model-download-progress" events on
// the daemon's event bus (the desktop application draws progress bars from
// them). One reporter belongs to one download: it turns byte counts into event
// payloads, leaves out events that advance by less than its step, and sends
// the closing "complete" event.
//
//   qm::integrations::ModelDownloadProgress reporter{"base", "whisper", 2 * 1024 * 1024};
//   qm::integrations::report_model_download_progress(reporter, done, total);
//   qm::integrations::report_model_download_complete(reporter);
//
// Events go out through emit_event: without a daemon's bus (a command-line
// run) they are dropped. A reporter needs no lock: it is called from its
// download's thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/json_value.h"

namespace qm::integrations {

inline constexpr std::string_view kModelDownloadProgressEvent = "model-download-progress";

struct ModelDownloadProgress {
  std::string model;
  std::string_view kind;       // "whisper", "vlm", "dreamer", "vlm-swiftlm"
  std::uint64_t min_step = 0;  // 0: every report is published
  std::uint64_t last_reported = 0;
};

// The payload of a progress report.
struct ModelDownloadProgressEvent {
  std::string kind;
  std::string model;
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  double percentage = 0;
  std::optional<std::string> status;
};

// The payload of the closing report.
struct ModelDownloadCompleteEvent {
  std::string kind;
  std::string model;
  std::string status;
  double percentage = 100.0;
};

// Publishes a progress event unless it advances by less than the step
// (reports that reach the total always pass).
void report_model_download_progress(ModelDownloadProgress& reporter, std::uint64_t completed, std::uint64_t total,
                                    std::optional<std::string_view> status = std::nullopt);
// Publishes the closing event: status "complete", percentage 100.
void report_model_download_complete(const ModelDownloadProgress& reporter);

}  // namespace qm::integrations

namespace qm::codec {
template <>
inline constexpr auto describe<integrations::ModelDownloadProgressEvent> =
    record<integrations::ModelDownloadProgressEvent>(
        "ModelDownloadProgressEvent", field(&integrations::ModelDownloadProgressEvent::kind, "kind"),
        field(&integrations::ModelDownloadProgressEvent::model, "model"),
        field(&integrations::ModelDownloadProgressEvent::completed, "completed"),
        field(&integrations::ModelDownloadProgressEvent::total, "total"),
        field(&integrations::ModelDownloadProgressEvent::percentage, "percentage"),
        field(&integrations::ModelDownloadProgressEvent::status, "status").omit_if_none());
template <>
inline constexpr auto describe<integrations::ModelDownloadCompleteEvent> =
    record<integrations::ModelDownloadCompleteEvent>("ModelDownloadCompleteEvent",
                                                     field(&integrations::ModelDownloadCompleteEvent::kind, "kind"),
                                                     field(&integrations::ModelDownloadCompleteEvent::model, "model"),
                                                     field(&integrations::ModelDownloadCompleteEvent::status, "status"),
                                                     field(&integrations::ModelDownloadCompleteEvent::percentage,
                                                           "percentage"));
}  // namespace qm::codec
