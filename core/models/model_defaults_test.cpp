#include "core/models/model_defaults.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::models {
namespace {

TEST(ModelDefaults, MemoryTiers) {
  const std::pair<std::uint32_t, int> cases[] = {{0, 0},  {8, 0},  {9, 1},  {16, 1}, {17, 2},
                                                 {32, 2}, {33, 3}, {48, 3}, {49, 4}, {4096, 4}};
  for (auto [ram, tier] : cases) EXPECT_EQ(model_memory_tier(ram), tier) << ram;
}

TEST(ModelDefaults, RecommendationsByTierAndArchitecture) {
  using A = MachineArch;
  using V = VlmBackend;
  struct Case {
    std::uint32_t ram;
    A arch;
    ModelDefaults want;
  };
  const Case cases[] = {
      {8, A::apple_silicon, {"moondream:1.8b", "medium", "", "", "", V::ollama}},
      {0, A::intel, {"moondream:1.8b", "medium", "", "", "", V::ollama}},
      {16,
       A::apple_silicon,
       {"mlx-community/gemma-4-e2b-it-4bit", "large-v3-turbo", "qwen3:0.6b", "gemma4:e2b",
        "mlx-community/gemma-4-e2b-it-4bit", V::swiftlm}},
      {9, A::intel, {"moondream:1.8b", "large-v3-turbo", "", "gemma4:e2b", "", V::ollama}},
      {32,
       A::apple_silicon,
       {"mlx-community/Qwen3-VL-4B-Instruct-4bit", "large-v3-turbo", "qwen3:4b", "gpt-oss:20b",
        "mlx-community/Qwen3-8B-4bit", V::swiftlm}},
      {17, A::intel, {"qwen3-vl:2b", "large-v3-turbo", "qwen3:4b", "gemma4:e2b", "", V::ollama}},
      {48,
       A::apple_silicon,
       {"lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit", "large-v3-turbo", "qwen3:4b", "gemma4:26b",
        "mlx-community/Qwen3.6-35B-A3B-4bit", V::swiftlm}},
      {33, A::intel, {"qwen3-vl:2b", "large-v3-turbo", "qwen3:4b", "gemma4:e2b", "", V::ollama}},
      {64,
       A::apple_silicon,
       {"lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit", "large-v3-turbo", "qwen3:4b", "qwen3.6:35b",
        "mlx-community/Qwen3.6-35B-A3B-4bit", V::swiftlm}},
      {128, A::intel, {"qwen3-vl:2b", "large-v3-turbo", "qwen3:4b", "gemma4:e2b", "", V::ollama}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ram << " GB, arch " << static_cast<int>(c.arch));
    const ModelDefaults got = recommend_model_defaults(c.ram, c.arch);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.claude_backend, ClaudeBackend::anthropic);
  }
}

TEST(ModelDefaults, ReplyFormAndArchitectureWords) {
  EXPECT_EQ(codec::to_json_text(recommend_model_defaults(9, MachineArch::intel)),
            R"({"vlm_model":"moondream:1.8b","whisper_model":"large-v3-turbo","triage_model":"",)"
            R"("claude_ollama_model":"gemma4:e2b","claude_swiftlm_model":"","vlm_backend":"ollama",)"
            R"("claude_backend":"anthropic"})");
  EXPECT_EQ(codec::read_from_text<MachineArch>(R"("apple_silicon")"), MachineArch::apple_silicon);
  auto arm = codec::read_from_text<MachineArch>(R"("arm64")");
  ASSERT_FALSE(arm);
  EXPECT_EQ(arm.error().display(), "unknown variant `arm64`, expected `apple_silicon` or `intel` at line 1 column 7");
}

TEST(ModelDefaults, CloudModelNames) {
  const std::pair<const char*, bool> cases[] = {
      {"gpt-oss:120b-cloud", true}, {"  GPT-OSS:120B-CLOUD \u3000", true},
      {"qwen3:480b-cloud", true},   {"x:cloud", true},
      {"gpt-oss:20b", false},       {"cloud", false},
      {"x:7b-cloudy", false},       {"a:b:cloud", false},
      {"a:cloud:x", false},         {"", false},
  };
  for (auto [name, want] : cases) EXPECT_EQ(is_ollama_cloud_model(name), want) << name;
}

TEST(ModelDefaults, BuiltInVisionModelNames) {
  const std::pair<const char*, bool> cases[] = {
      {"openbmb/minicpm-v4.5", false},
      {"OpenBMB/MiniCPM-V4.5:latest", false},
      {"openbmb/minicpm-o4.5:latest:latest", false},
      {"openbmb/minicpm-v4.5 ", true},
      {"openbmb/minicpm-v4.5:LATEST", true},
      {"moondream:1.8b", true},
      {"", true},
  };
  for (auto [name, want] : cases) EXPECT_EQ(model_matches_default_vlm(name), want) << name;
}

}  // namespace
}  // namespace qm::models
