#include "core/models/daemon_status.h"

#include <gtest/gtest.h>

#include "codec/codec.h"

namespace qm::models {
namespace {

constexpr std::string_view kRequired =
    R"("running":true,"workers_running":false,"worker_names":[],"version":"0.1.4","pid":42,)"
    R"("vlm_circuit_open":false,"session_host":"tmux","agent_harness":"claude-code")";

std::string with_required(std::string_view more) {
  std::string out = "{" + std::string(kRequired);
  if (!more.empty()) out += "," + std::string(more);
  return out + "}";
}

TEST(DaemonStatus, WritesKeysInOrderWithTheirOmitAndNullRules) {
  DaemonStatus s;
  s.version = "0.1.4";
  s.pid = 7;
  s.session_host = "tmux";
  s.agent_harness = "claude-code";
  EXPECT_EQ(codec::to_json_text(s),
            R"({"running":true,"workers_running":false,"worker_names":[],"version":"0.1.4","build":null,)"
            R"("git_commit":null,"pid":7,"vlm_circuit_open":false,"session_host":"tmux","agent_harness":"claude-code",)"
            R"("swiftlm_warming":false,"heartbeat_age_secs":0,"dispatch_idle":false,"transcription_active":false,)"
            R"("processing_active":false,"pending_items":0})");
  auto back = codec::read_from_text<DaemonStatus>(codec::to_json_text(s));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);

  s.vault_sync = VaultSyncSnapshot{true,
                                   false,
                                   VaultRepoStatus{"main", std::nullopt, 3, 1, 0, 0, "abc"},
                                   "2024-05-01T10:00:00Z",
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
  s.whisper_backend = WhisperBackend::cpu_fallback;
  s.whisper_backend_reason = std::string(kCpuFallbackReason);
  s.vault_path = "/home/me/vault";
  s.startup_stage = "Starting…";
  s.binary_mtime = -5;
  std::string text = codec::to_json_text(s);
  EXPECT_NE(
      text.find(
          R"("vault_sync":{"commit_enabled":true,"push_enabled":false,"repo":{"branch":"main",)"
          R"("remote_url":null,"dirty":3,"ahead":1,"behind":0,"conflicts":0,"head":"abc"},)"
          R"("last_commit_at":"2024-05-01T10:00:00Z","last_push_at":null,"last_pull_at":null,"last_error":null})"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("whisper_backend":"cpu-fallback","whisper_backend_reason":"Transcription is running)"),
            std::string::npos);
  back = codec::read_from_text<DaemonStatus>(text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(kCpuFallbackReason.size(), 210u);  // 208 characters; the em dash is three bytes
}

TEST(DaemonStatus, ReadsWhatReadersRelyOn) {
  auto only_required = codec::read_from_text<DaemonStatus>(with_required(""));
  ASSERT_TRUE(only_required) << only_required.error().display();
  EXPECT_FALSE(only_required->vault_sync);
  EXPECT_FALSE(only_required->git_commit);
  EXPECT_FALSE(only_required->dispatch_idle);
  EXPECT_EQ(only_required->pending_items, 0u);

  struct Case {
    std::string text;
    const char* error;  // null: reads
  } cases[] = {
      {R"({"running":true,"workers_running":false,"worker_names":[],"pid":1,"vlm_circuit_open":false,"session_host":"t","agent_harness":"c"})",
       "missing field `version` at line 1 column 130"},
      {with_required(R"("vault_sync":null,"whisper_backend":null,"binary_mtime":null,"build":null,"git_commit":null)"),
       nullptr},
      {with_required(R"("pending_items":null)"), "invalid type: null, expected u64 at line 1 column 182"},
      {with_required(R"("dispatch_idle":null)"), "invalid type: null, expected a boolean at line 1 column 182"},
      {with_required(R"("binary_mtime":-5)"), nullptr},
      {with_required(R"("whisper_backend":"gpu")"),
       "unknown variant `gpu`, expected one of `metal`, `vulkan`, `cpu-build`, `cpu-by-config`, `cpu-fallback` at line "
       "1 column 185"},
      {with_required(R"("whisper_backend":"cpu-fallback")"), nullptr},
      {with_required(R"("other":{"a":[1,[2]],"b":null})"), nullptr},
      {with_required(R"("pid":3)"), "duplicate field `pid` at line 1 column 167"},
  };
  for (const auto& c : cases) {
    auto r = codec::read_from_text<DaemonStatus>(c.text);
    if (!c.error) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().display();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
  }
  for (std::string pid : {"4294967296", "12.0"}) {
    std::string text = R"({"running":true,"workers_running":false,"worker_names":[],"version":"v","pid":)" + pid +
                       R"(,"vlm_circuit_open":false,"session_host":"t","agent_harness":"c"})";
    EXPECT_FALSE(codec::read_from_text<DaemonStatus>(text)) << pid;
  }

  std::string seventeen = R"([true,null,false,[],"v",null,null,1,null,null,false,null,null,null,null,"t","c"])";
  auto array = codec::read_from_text<DaemonStatus>(seventeen);
  ASSERT_TRUE(array) << array.error().display();
  EXPECT_EQ(array->agent_harness, "c");
  std::string sixteen = R"([true,null,false,[],"v",null,null,1,null,null,false,null,null,null,null,"t"])";
  auto short_array = codec::read_from_text<DaemonStatus>(sixteen);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().display(),
            "invalid length 16, expected struct DaemonStatus with 41 elements at line 1 column 76");
}

}  // namespace
}  // namespace qm::models
