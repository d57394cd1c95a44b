#include "core-lib/integrations/model_download_progress.h"

#include "core-lib/runtime/event_bus.h"

namespace qm::integrations {
namespace {

void publish(json::Value payload) { runtime::emit_event(kModelDownloadProgressEvent, std::move(payload)); }

}  // namespace

void report_model_download_progress(ModelDownloadProgress& reporter, std::uint64_t completed, std::uint64_t total,
                                    std::optional<std::string_view> status) {
  if (reporter.min_step > 0 && (total == 0 || completed < total)) {
    std::uint64_t advance = completed > reporter.last_reported ? completed - reporter.last_reported : 0;
    if (advance < reporter.min_step) return;
  }
  reporter.last_reported = completed;
  ModelDownloadProgressEvent event;
  event.kind = std::string(reporter.kind);
  event.model = reporter.model;
  event.completed = completed;
  event.total = total;
  event.percentage = total > 0 ? static_cast<double>(completed) / static_cast<double>(total) * 100.0 : 0.0;
  if (status) event.status = std::string(*status);
  publish(codec::to_json_value(event));
}

void report_model_download_complete(const ModelDownloadProgress& reporter) {
  ModelDownloadCompleteEvent event;
  event.kind = std::string(reporter.kind);
  event.model = reporter.model;
  event.status = "complete";
  event.percentage = 100.0;
  publish(codec::to_json_value(event));
}

}  // namespace qm::integrations
