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

// The member keys of a written object, in the order written.
std::vector<std::string> written_keys(const std::string& text) {
  std::vector<std::string> keys;
  static const std::regex member("\n  \"([a-z_]+)\": ");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), member); it != std::sregex_iterator(); ++it) {
    keys.push_back((*it)[1]);
  }
  return keys;
}

TEST(AppConfigWriteTest, PrettyTextInFieldOrderWithTwoOmittedMembers) {
  qm::testing::TempDir home;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", home.path());
  AppConfig c = read_config(with_required());
  auto text = app_config_to_json_text(c);
  ASSERT_TRUE(text);
  auto keys = written_keys(*text);
  ASSERT_EQ(keys.size(), 58u);
  EXPECT_EQ(keys.front(), "onboarding_complete");
  EXPECT_EQ(keys.back(), "life_films");
  EXPECT_TRUE(text->starts_with("{\n  \"onboarding_complete\": false,\n"));
  EXPECT_TRUE(text->ends_with("\n}"));
  for (const char* null_key :
       {"notes_path_override", "registry_path_override", "media_path_override", "media_folders", "last_claude_run_date",
        "active_identity_id", "current_account_token", "current_account_id", "features", "dreamer_permission_mode"}) {
    EXPECT_NE(text->find("\"" + std::string(null_key) + "\": null"), std::string::npos) << null_key;
  }
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "use_local_claude"), keys.end());
  EXPECT_EQ(std::find(keys.begin(), keys.end(), "locale"), keys.end());
  EXPECT_NE(text->find("\"processing_policy\": {\n    \"vlm_captioning\": \"high_power_only\",\n    "
                       "\"voice_transcription\": \"always\",\n    \"triage\": \"always\",\n    "
                       "\"llm_dreamer\": \"manual\"\n  }"),
            std::string::npos);

  c.use_local_claude = true;
  keys = written_keys(*app_config_to_json_text(c));
  ASSERT_EQ(keys.size(), 59u);
  EXPECT_EQ(*(std::find(keys.begin(), keys.end(), "claude_ollama_model") + 1), "use_local_claude");

  c.locale = "sv|FI";
  keys = written_keys(*app_config_to_json_text(c));
  ASSERT_EQ(keys.size(), 60u);
  EXPECT_EQ(*(std::find(keys.begin(), keys.end(), "fennick_asks") + 1), "locale");
  EXPECT_EQ(*(std::find(keys.begin(), keys.end(), "locale") + 1), "life_films");

  // The value form holds the same members, in byte order of their keys.
  auto value = app_config_to_json_value(c);
  ASSERT_TRUE(value);
  ASSERT_EQ(value->as_object().size(), 60u);
  EXPECT_EQ(value->as_object().begin()->first, "active_identity_id");
}

}  // namespace
}  // namespace qm::models
