#include "core/models/config_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "core/models/calendar_event.h"
#include "core/models/film_edit_list.h"
#include "core/models/life_person.h"
#include "core/models/queued_note.h"
#include "core/models/testing/read_cases.h"
#include "core/models/tool_params.h"
#include "core/models/vault_layout.h"
#include "platform/secret_box.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"
#include "core/models/testing/config_read_cases.h"

namespace qm::models {
namespace {

using namespace qm::models::config_cases;
using testing::Case;
using testing::from_value;
using testing::run;

TEST(AppConfigReadTest, RequiredKeysAloneGiveEveryDefault) {
  AppConfig a = read_config(with_required());
  AppConfig b = read_config(with_required());
  EXPECT_NE(a.install_id, b.install_id);  // a fresh id at every reading
  AppConfig defaults = default_app_config();
  defaults.install_id = a.install_id;
  EXPECT_EQ(a, defaults);
  EXPECT_EQ(a.life_domains.size(), 9u);
  EXPECT_EQ(a.active_tab, "timeline");
  EXPECT_TRUE(a.vault_sync_commit && a.life_films);
  EXPECT_FALSE(a.features || a.media_folders || a.locale);
}

TEST(AppConfigReadTest, ValuesAsRead) {
  struct Check {
    std::string members;
    std::function<void(const AppConfig&)> check;
  } checks[] = {
      {R"("ollama_model": "m")", [](const AppConfig& c) { EXPECT_EQ(c.claude_ollama_model, "m"); }},
      {R"("swiftlm_llm_model": "s")", [](const AppConfig& c) { EXPECT_EQ(c.claude_swiftlm_model, "s"); }},
      {R"("claude_backend": {"ollama_cloud": null})",
       [](const AppConfig& c) { EXPECT_EQ(c.claude_backend, ClaudeBackend::ollama_cloud); }},
      {R"("claude_backend": "anthropic")",
       [](const AppConfig& c) { EXPECT_EQ(c.claude_backend, ClaudeBackend::anthropic); }},
      {R"("vlm_backend": "swiftlm")", [](const AppConfig& c) { EXPECT_EQ(c.vlm_backend, VlmBackend::swiftlm); }},
      {R"("processing_policy": {"triage": "manual"})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.processing_policy, (ProcessingPolicy{PowerPolicy::high_power_only, PowerPolicy::always,
                                                          PowerPolicy::manual, PowerPolicy::manual}));
       }},
      // Switches missing from `features` keep their defaults: turning one on
      // never turns transcription or the agent off.
      {R"("features": {})", [](const AppConfig& c) { EXPECT_EQ(c.features, models::kDefaultFeatures); }},
      {R"("features": null)", [](const AppConfig& c) { EXPECT_FALSE(c.features); }},
      {R"("features": {"claude_code": true, "other": 1})",
       [](const AppConfig& c) { EXPECT_EQ(c.features, models::kDefaultFeatures); }},
      {R"("features": {"capture_voice_memos": true})",
       [](const AppConfig& c) {
         AppFeatures f = models::kDefaultFeatures;
         f.capture_voice_memos = true;
         EXPECT_EQ(c.features, f);
         EXPECT_TRUE(models::effective_features(c).transcribe_audio);
       }},
      {R"("features": {"transcribe_audio": false, "caption_photos": true})",
       [](const AppConfig& c) {
         AppFeatures f = models::kDefaultFeatures;
         f.transcribe_audio = false;
         f.caption_photos = true;
         EXPECT_EQ(c.features, f);
       }},
      {R"("locale": null, "notes_path_override": null)",
       [](const AppConfig& c) { EXPECT_FALSE(c.locale || c.notes_path_override); }},
      {R"("claude_schedule_hour": 4294967295)",
       [](const AppConfig& c) { EXPECT_EQ(c.claude_schedule_hour, 4294967295u); }},
      {R"("life_domains": [])", [](const AppConfig& c) { EXPECT_TRUE(c.life_domains.empty()); }},
      {R"("media_folders": [])", [](const AppConfig& c) { EXPECT_EQ(c.media_folders, std::vector<std::string>{}); }},
      {R"("fennick_asks": {"silenced": true})",
       [](const AppConfig& c) {
         EXPECT_EQ(c.fennick_asks, (FennickAsks{true, std::nullopt, std::nullopt}));
       }},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.members);
    // The required keys come last here, so the members are read first in text order.
    std::string json = "{" + c.members + ", " + kRequired + "}";
    c.check(read_config(json));
    auto value = json::parse(json);
    ASSERT_TRUE(value);
    auto from_value = app_config_from_json_value(std::move(*value));
    ASSERT_TRUE(from_value) << from_value.error().display();
    c.check(*from_value);
  }
}

TEST(AppConfigReadTest, ArrayFormTakesFieldsByPosition) {
  AppConfig c = read_config(R"([true, -3, "/vault", null, "notes", null, "", ["photos"], true, false])");
  EXPECT_TRUE(c.onboarding_complete);
  EXPECT_EQ(c.onboarding_step, -3);
  EXPECT_EQ(c.quillmoor_path, "/vault");
  EXPECT_EQ(c.registry_path_override, "notes");
  EXPECT_EQ(c.selected_assets, std::vector<std::string>{"photos"});
  EXPECT_EQ(c.active_tab, "timeline");
  EXPECT_EQ(c.life_domains.size(), 9u);
  EXPECT_FALSE(c.install_id.empty());
}

TEST(AppConfigKeyTest, SixtyThreeKeysMatchExactly) {
  struct {
    std::string_view key;
    std::optional<std::size_t> field;
  } cases[] = {
      {"onboarding_complete", 0},
      {"life_films", 59},
      {"claude_ollama_model", 51},
      {"ollama_model", 51},
      {"swiftlm_llm_model", 54},
      {"claude_swiftlm_model", 54},
      {"locale", 58},
      {"Locale", std::nullopt},
      {"locale ", std::nullopt},
      {"", std::nullopt},
      {"onboarding", std::nullopt},
      {"round_proxy_hosts", 60},
  };
  for (const auto& c : cases) EXPECT_EQ(match_app_config_key(c.key), c.field) << c.key;
  EXPECT_EQ(codec::describe<AppConfig>.field_count, 61u);
}

}  // namespace
}  // namespace qm::models
