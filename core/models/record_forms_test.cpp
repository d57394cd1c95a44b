#include "core/models/record_forms.h"

#include <gtest/gtest.h>

namespace qm::models {
namespace {

TEST(RecordForms, EnumerationDiagnosticTexts) {
  EXPECT_EQ(diagnostic_text(MachineArch::apple_silicon), "AppleSilicon");
  EXPECT_EQ(diagnostic_text(MachineArch::intel), "Intel");
  EXPECT_EQ(diagnostic_text(VlmBackend::ollama), "Ollama");
  EXPECT_EQ(diagnostic_text(VlmBackend::swiftlm), "Swiftlm");
  EXPECT_EQ(diagnostic_text(ClaudeBackend::anthropic), "Anthropic");
  EXPECT_EQ(diagnostic_text(ClaudeBackend::ollama_local), "OllamaLocal");
  EXPECT_EQ(diagnostic_text(ClaudeBackend::ollama_cloud), "OllamaCloud");
  EXPECT_EQ(diagnostic_text(ClaudeBackend::swiftlm_local), "SwiftlmLocal");
  EXPECT_EQ(gpu_work_type_name(GpuWorkType::whisper), "whisper");
  EXPECT_EQ(gpu_work_type_name(GpuWorkType::vlm), "vlm");
  EXPECT_EQ(gpu_work_type_name(GpuWorkType::triage), "triage");
}

TEST(RecordForms, NodeRuntimeErrorStaysOnOneLine) {
  using K = NodeRuntimeError::Kind;
  EXPECT_EQ(diagnostic_text(NodeRuntimeError{K::setup, ""}), "Setup(\"\")");
  EXPECT_EQ(diagnostic_text(NodeRuntimeError{K::download, "said \"no\"\nthen\tleft\\"}),
            "Download(\"said \\\"no\\\"\\nthen\\tleft\\\\\")");
  EXPECT_EQ(diagnostic_text(NodeRuntimeError{K::checksum, "it's \xC3\xBC\x01"}), "Checksum(\"it's \xC3\xBC\\u{1}\")");
}

}  // namespace
}  // namespace qm::models
