#include "core/models/record_forms.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_writer.h"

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

TEST(RecordForms, GpuCompletionWritesEveryKey) {
  GpuCompletion done;
  done.work_type = std::string(gpu_work_type_name(GpuWorkType::vlm));
  done.model_name = "qwen3-vl:2b";
  done.asset_path = "/v/Registry/a.md";
  done.completed_at = gpu_completion_time(UtcTime{1714558500, 0});
  done.wall_ms = (1ull << 53) + 1;
  done.outcome = "success";
  EXPECT_EQ(codec::to_json_text(done),
            R"({"work_type":"vlm","model_name":"qwen3-vl:2b","asset_path":"/v/Registry/a.md",)"
            R"("completed_at":"2024-05-01T10:15:00+00:00","wall_ms":9007199254740993,"outcome":"success",)"
            R"("reason":null,"preview":null,"photo_uuid":null,"media_type":null})");
  // Assembled as a value, the keys come out in byte order.
  done.wall_ms = 0;
  done.outcome = "failed";
  done.reason = "timed out";
  EXPECT_EQ(json::to_text(codec::to_json_value(done)),
            R"({"asset_path":"/v/Registry/a.md","completed_at":"2024-05-01T10:15:00+00:00","media_type":null,)"
            R"("model_name":"qwen3-vl:2b","outcome":"failed","photo_uuid":null,"preview":null,)"
            R"("reason":"timed out","wall_ms":0,"work_type":"vlm"})");
}

TEST(RecordForms, CompletionTimeFractions) {
  EXPECT_EQ(gpu_completion_time(UtcTime{0, 0}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(gpu_completion_time(UtcTime{0, 120000000}), "1970-01-01T00:00:00.120+00:00");
  EXPECT_EQ(gpu_completion_time(UtcTime{0, 1000}), "1970-01-01T00:00:00.000001+00:00");
  EXPECT_EQ(gpu_completion_time(UtcTime{0, 7}), "1970-01-01T00:00:00.000000007+00:00");
}

}  // namespace
}  // namespace qm::models
