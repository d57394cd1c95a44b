// What the SwiftLM server prints: every line of its standard output copied
// into the sidecar's log, and its model-download lines
// ("[SwiftLM] Download: 45% (1200.5 MB / 2400.0 MB)") turned into
// "model-download-progress" reports, so the first-time download of its
// model shows as a progress bar.
//
//   ModelDownloadProgress reporter{model, "vlm-swiftlm", 0, 0};
//   std::thread([pipe = std::move(pipe), log_fd, reporter]() mutable {
//     pump_swiftlm_output(std::move(pipe), log_fd, reporter);
//   }).detach();
//
// Rules: the reader blocks on its pipe on a thread of its own; it owns the
// log descriptor it is handed (-1: none) and closes it with the pipe.
#pragma once

#include <string_view>

#include "core-lib/integrations/model_download_progress.h"
#include "platform/child_process.h"

namespace qm::integrations::ollama {

// Reads the pipe to its end (a read error ends it too), handing every
// non-empty line to parse_swiftlm_progress_line; "\n" and "\r" each end a
// line, and bytes left without one at the end form a last line.
void pump_swiftlm_output(platform::Fd pipe, platform::Fd log, ModelDownloadProgress& reporter);

// One line: appended to the log (when there is one) with "\n", then, when it
// is a download line whose numbers read, reported as downloading: bytes of
// the MiB counts when the total is above 0, else the percentage of 100.
void parse_swiftlm_progress_line(const platform::Fd& log, ModelDownloadProgress& reporter, std::string_view line);

}  // namespace qm::integrations::ollama
