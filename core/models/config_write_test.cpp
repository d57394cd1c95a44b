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

// ---- writing ----

// A record with every field away from its default: text and value forms
// both read back to the same record.
AppConfig full_record() {
  AppConfig c = default_app_config();
  c.onboarding_complete = true;
  c.onboarding_step = -2;
  c.quillmoor_path = "/v";
  c.notes_path_override = "n";
  c.media_folders = std::vector<std::string>{};
  c.identities = {{"me", "Me", "2024-01-01T00:00:00Z", true, std::nullopt}, {"demo", "Demo", "t", false, "/d"}};
  c.active_identity_id = "me";
  c.cloud_sources = {{"c", "me", "dropbox", "Box", std::nullopt, {}, {"photos", "voice"}, "t0", "t1"}};
  c.device_sources = {{"d", "me", "usb", "USB", {{"main", "/mnt", std::nullopt}}, "t0", std::nullopt}};
  c.known_accounts = {{"a", "Ann", "", "tok", "login", "f", "l"}};
  c.breadcrumb_sources = {
      {"b1", "me", "", true, breadcrumb::GitRepo{"/r", std::nullopt}, "Repo", std::nullopt},
      {"b2", "", "acc", false, breadcrumb::BrowserHistory{"firefox", "/p", {"*.local"}}, "Web", "2024-05-01"},
      {"b3", "", "", true, breadcrumb::WhatsApp{std::nullopt, {"family"}}, "Chats", std::nullopt},
      {"b4", "", "", true, breadcrumb::Transactions{"/t.csv", "Checking"}, "Bank", std::nullopt},
  };
  c.features = AppFeatures{};
  c.features->caption_photos = true;
  c.claude_backend = ClaudeBackend::swiftlm_local;
  c.agent_harness = AgentHarnessKind::codex;
  c.vlm_backend = VlmBackend::swiftlm;
  c.processing_policy.llm_dreamer = PowerPolicy::ac_only;
  c.fennick_asks = {true, "2024-06-01", "busy"};
  c.locale = "sv|FI";
  c.use_local_claude = true;
  c.life_films = false;
  c.claude_schedule_hour = 4294967295u;
  return c;
}

TEST(AppConfigWriteTest, WrittenFormsReadBackUnchanged) {
  qm::testing::TempDir home;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", home.path());
  const AppConfig c = full_record();
  auto text = app_config_to_json_text(c);
  ASSERT_TRUE(text);
  EXPECT_EQ(read_config(*text), c);
  EXPECT_NE(text->find("\"agent_harness\": \"codex\""), std::string::npos);
  EXPECT_NE(text->find("\"media_folders\": []"), std::string::npos);
  EXPECT_NE(text->find("\"source_type\": {\n        \"type\": \"GitRepo\",\n        \"path\": \"/r\",\n        "
                       "\"author_email\": null\n      }"),
            std::string::npos);
  EXPECT_NE(text->find("\"demo_dataset_root\": null\n"), std::string::npos);
  EXPECT_NE(text->find("\"known_tokens\": [],\n"), std::string::npos);

  auto value = app_config_to_json_value(c);
  ASSERT_TRUE(value);
  auto back = app_config_from_json_value(std::move(*value));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, c);
}

TEST(AppConfigSecretsTest, CredentialsAreSealedInBothFormsAndOpenedOnRead) {
  qm::testing::TempDir home;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", home.path());
  AppConfig c = full_record();
  c.current_account_token = "secret-current";
  c.known_accounts[0].token = "secret-account";
  c.cloud_sources[0].auth_token = "secret-auth";
  c.cloud_sources[0].known_tokens = {"secret-old-1", "secret-old-2"};
  c.breadcrumb_sources.push_back(
      {"s", "", "", true, breadcrumb::SlackApi{"secret-slack", {"general"}}, "Slack", std::nullopt});

  auto text = app_config_to_json_text(c);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("secret-"), std::string::npos);
  auto value = app_config_to_json_value(c);
  ASSERT_TRUE(value);
  const std::string value_text = json::to_text(*value);
  EXPECT_EQ(value_text.find("secret-"), std::string::npos);
  EXPECT_NE(value_text.find(platform::kSealedPrefix), std::string::npos);

  EXPECT_EQ(read_config(*text), c);
  auto back = app_config_from_json_value(std::move(*value));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);

  // Plain values written before sealing existed read as they are.
  AppConfig plain = read_config(with_required(R"("current_account_token": "plain", "cloud_sources": [)"
                                              R"({"id": "c", "identity_id": "i", "provider": "p", "label": "l", )"
                                              R"("auth_token": "plain-auth", "created_at": "t", "last_seen": "t"}])"));
  EXPECT_EQ(plain.current_account_token, "plain");
  EXPECT_EQ(plain.cloud_sources.at(0).auth_token, "plain-auth");
}

TEST(AppConfigSecretsTest, SealingFailureFailsTheWriteInsteadOfWritingClearText) {
  qm::testing::TempDir home;
  home.write("blocked", "a file where the configuration folder should be");
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (home / "blocked"));
  AppConfig c = default_app_config();
  c.current_account_token = "secret";
  auto text = app_config_to_json_text(c);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().display().starts_with("Failed to seal a secret")) << text.error().display();
  // Nothing to seal: nothing can fail.
  c.current_account_token.reset();
  EXPECT_TRUE(app_config_to_json_text(c));
}

}  // namespace
}  // namespace qm::models
