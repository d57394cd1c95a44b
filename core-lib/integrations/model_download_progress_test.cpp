#include "core-lib/integrations/model_download_progress.h"

#include <vector>

#include <gtest/gtest.h>

#include "core-lib/runtime/testing/process_events.h"

namespace qm::integrations {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(ModelDownloadProgress, StepRuleAndPayloads) {
  testing::ProcessEvents events;
  ModelDownloadProgress r{"base", "whisper", 2 * kMiB, 0};
  for (std::uint64_t mib : {1, 2, 3, 4, 10}) report_model_download_progress(r, mib * kMiB, 10 * kMiB);
  EXPECT_EQ(
      events.take(),
      (std::vector<std::string>{
          R"(model-download-progress {"completed":2097152,"kind":"whisper","model":"base","percentage":20.0,"total":10485760})",
          R"(model-download-progress {"completed":4194304,"kind":"whisper","model":"base","percentage":40.0,"total":10485760})",
          R"(model-download-progress {"completed":10485760,"kind":"whisper","model":"base","percentage":100.0,"total":10485760})",
      }));
}

TEST(ModelDownloadProgress, EdgeCases) {
  testing::ProcessEvents events;
  ModelDownloadProgress r{"base", "whisper", 2 * kMiB, 0};
  report_model_download_progress(r, 1 * kMiB, 0);  // unknown total: the step still applies
  report_model_download_progress(r, 3 * kMiB, 0);
  // A restart from 0 after the last event at 3 MiB: silent until 5 MiB.
  report_model_download_progress(r, 1 * kMiB, 10 * kMiB);
  report_model_download_progress(r, 4 * kMiB, 10 * kMiB);
  report_model_download_progress(r, 5 * kMiB, 10 * kMiB);
  ModelDownloadProgress pull{"llava:7b", "vlm", 0, 0};
  report_model_download_progress(pull, 300, 200, "success");  // beyond the total: not clamped
  report_model_download_complete(pull);
  EXPECT_EQ(
      events.take(),
      (std::vector<std::string>{
          R"(model-download-progress {"completed":3145728,"kind":"whisper","model":"base","percentage":0.0,"total":0})",
          R"(model-download-progress {"completed":5242880,"kind":"whisper","model":"base","percentage":50.0,"total":10485760})",
          R"(model-download-progress {"completed":300,"kind":"vlm","model":"llava:7b","percentage":150.0,"status":"success","total":200})",
          R"(model-download-progress {"kind":"vlm","model":"llava:7b","percentage":100.0,"status":"complete"})",
      }));
}

}  // namespace
}  // namespace qm::integrations
