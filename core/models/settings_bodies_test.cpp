#include "core/models/settings_bodies.h"

#include <gtest/gtest.h>

#include "core/models/config_settings.h"
#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::read_ok;
using testing::refusal;

TEST(SettingsBodies, ModelsAndPower) {
  EXPECT_EQ(read_ok<DefaultsRecommendBody>(R"({"ram_gb":16,"arch":"intel"})"),
            (DefaultsRecommendBody{16, MachineArch::intel}));
  EXPECT_EQ(read_ok<DefaultsRecommendBody>(R"([4294967295,"apple_silicon"])"),
            (DefaultsRecommendBody{4294967295u, MachineArch::apple_silicon}));
  EXPECT_EQ(refusal<DefaultsRecommendBody>(R"({"ram_gb":16.5,"arch":"intel"})"),
            "ram_gb: invalid type: floating point `16.5`, expected u32 at line 1 column 14");
  EXPECT_EQ(refusal<DefaultsRecommendBody>(R"({"ram_gb":-8,"arch":"intel"})"),
            "ram_gb: invalid value: integer `-8`, expected u32 at line 1 column 12");
  EXPECT_EQ(refusal<DefaultsRecommendBody>(R"({"ram_gb":4294967296,"arch":"intel"})"),
            "ram_gb: invalid value: integer `4294967296`, expected u32 at line 1 column 20");
  EXPECT_EQ(refusal<DefaultsRecommendBody>(R"({"ram_gb":16,"arch":"Intel"})"),
            "arch: unknown variant `Intel`, expected `apple_silicon` or `intel` at line 1 column 27");
  EXPECT_EQ(refusal<DefaultsRecommendBody>(R"([16])"),
            "invalid length 1, expected struct DefaultsRecommendBody with 2 elements at line 1 column 4");

  EXPECT_EQ(read_ok<VlmModelPullConsentBody>(R"({"granted":true})").granted, true);
  EXPECT_EQ(refusal<VlmModelPullConsentBody>("{}"), "missing field `granted` at line 1 column 2");
  EXPECT_EQ(refusal<VlmModelPullConsentBody>(R"({"granted":null})"),
            "granted: invalid type: null, expected a boolean at line 1 column 15");
  EXPECT_EQ(refusal<VlmModelPullConsentBody>(R"({"granted":"true"})"),
            "granted: invalid type: string \"true\", expected a boolean at line 1 column 17");
  EXPECT_EQ(refusal<VlmModelPullConsentBody>("[]"),
            "invalid length 0, expected struct VlmModelPullConsentBody with 1 element at line 1 column 2");

  EXPECT_EQ(read_ok<LocalLlmUnloadBody>("{}"), LocalLlmUnloadBody{});
  EXPECT_EQ(read_ok<LocalLlmUnloadBody>(R"({"hold_minutes":null,"reason":null})"), LocalLlmUnloadBody{});
  EXPECT_EQ(read_ok<LocalLlmUnloadBody>(R"({"hold_minutes":30,"reason":"game"})"), (LocalLlmUnloadBody{30, "game"}));
  EXPECT_EQ(refusal<LocalLlmUnloadBody>(R"({"hold_minutes":-5})"),
            "hold_minutes: invalid value: integer `-5`, expected u64 at line 1 column 18");

  EXPECT_EQ(read_ok<PowerStateBody>(R"({"state":"battery_auto_power"})").state, PowerState::battery_auto_power);
  EXPECT_EQ(static_cast<int>(read_ok<PowerStateBody>(R"({"state":{"battery_auto_power":null}})").state), 2);
  EXPECT_EQ(refusal<PowerStateBody>(R"({"state":"AC"})"),
            "state: unknown variant `AC`, expected one of `ac`, `battery_high_power`, `battery_auto_power`, "
            "`battery_low_power` at line 1 column 13");
  // Anything but a word or a one-key object is not an enumeration value at all.
  EXPECT_EQ(testing::malformed<PowerStateBody>(R"({"state":1})"), "state: expected value at line 1 column 10");
  EXPECT_EQ(refusal<PowerStateBody>("[]"),
            "invalid length 0, expected struct PowerStateBody with 1 element at line 1 column 2");
}

TEST(SettingsBodies, MigrationDemoFoldersSupport) {
  EXPECT_EQ(read_ok<V4RunBody>(R"(["me","Me","/old"])"), (V4RunBody{"me", "Me", "/old"}));
  EXPECT_EQ(refusal<V4RunBody>(R"(["me","Me"])"),
            "invalid length 2, expected struct V4RunBody with 3 elements at line 1 column 11");
  EXPECT_EQ(refusal<V4RunBody>(R"({"identity_id":"me","display_name":"Me"})"),
            "missing field `primary_folder` at line 1 column 40");

  EXPECT_EQ(read_ok<DemoProvisionRequest>("{}"), DemoProvisionRequest{});
  EXPECT_EQ(read_ok<DemoProvisionRequest>("[]"), DemoProvisionRequest{});
  EXPECT_EQ(read_ok<DemoProvisionRequest>(R"({"photos":true})"), (DemoProvisionRequest{true, false}));
  EXPECT_EQ(refusal<DemoProvisionRequest>(R"({"photos":"yes"})"),
            "photos: invalid type: string \"yes\", expected a boolean at line 1 column 15");

  EXPECT_EQ(read_ok<Choice>(R"({"folders":[]})").folders.size(), 0u);
  EXPECT_EQ(refusal<Choice>("{}"), "missing field `folders` at line 1 column 2");
  EXPECT_EQ(refusal<Choice>(R"({"folders":["/a",null]})"),
            "folders[1]: invalid type: null, expected a string at line 1 column 21");
  EXPECT_EQ(refusal<Choice>(R"({"folders":null})"),
            "folders: invalid type: null, expected a sequence at line 1 column 15");
  EXPECT_EQ(refusal<Choice>("[]"), "invalid length 0, expected struct Choice with 1 element at line 1 column 2");

  EXPECT_EQ(read_ok<BugReportBody>("{}"), BugReportBody{});
  EXPECT_EQ(read_ok<BugReportBody>("[]"), BugReportBody{});
  EXPECT_EQ(read_ok<BugReportBody>(R"(["It froze",null,null,"r-1"])"), (BugReportBody{"It froze", {}, {}, "r-1"}));
  EXPECT_EQ(refusal<BugReportBody>(R"({"description":"a","description":"b"})"),
            "duplicate field `description` at line 1 column 32");
  EXPECT_EQ(refusal<BugReportBody>(R"([1])"), "[0]: invalid type: integer `1`, expected a string at line 1 column 2");
  EXPECT_EQ(refusal<BugReportBody>("true"),
            "invalid type: boolean `true`, expected struct BugReportBody at line 1 column 4");

  EXPECT_EQ(read_ok<TroubleshootBody>("{}"), TroubleshootBody{});
  EXPECT_EQ(read_ok<TroubleshootBody>("[]"), TroubleshootBody{});
  EXPECT_EQ(read_ok<FollowUpBody>(R"({"follows_report":"  ","screen":"Home"})"), (FollowUpBody{{}, "  ", "Home"}));
  EXPECT_EQ(read_ok<FollowUpBody>("[]"), FollowUpBody{});
}

TEST(SettingsBodies, BareEngineWordAndBackendWords) {
  // POST /agent/engine takes one bare word.
  EXPECT_EQ(read_ok<AgentHarnessKind>(R"("codex")"), AgentHarnessKind::codex);
  EXPECT_EQ(read_ok<AgentHarnessKind>(R"({"claude":null})"), AgentHarnessKind::claude);
  EXPECT_EQ(refusal<AgentHarnessKind>(R"("Codex")"),
            "unknown variant `Codex`, expected `claude` or `codex` at line 1 column 7");
  EXPECT_EQ(testing::malformed<AgentHarnessKind>("5"), "expected value at line 1 column 1");

  std::string words;
  for (RecommendedBackend b : {RecommendedBackend::anthropic, RecommendedBackend::swiftlm_local,
                               RecommendedBackend::ollama_local, RecommendedBackend::ollama_cloud}) {
    words += codec::to_json_text(b);
  }
  EXPECT_EQ(words, R"("anthropic""swiftlm_local""ollama_local""ollama_cloud")");
}

}  // namespace
}  // namespace qm::models
