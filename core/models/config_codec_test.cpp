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

// ---- the configuration record ----

TEST(AppConfigReadTest, ValueFormFailures) {
  const auto v = config_from_value;
  run({
      {"empty object", v, "{}", "missing field `onboarding_complete`"},
      {"only the first", v, R"({"onboarding_complete": true})", "missing field `onboarding_step`"},
      {"all but the last required", v,
       R"({"onboarding_complete": true, "onboarding_step": 1, "selected_assets": [], "photos_permission_granted": true})",
       "missing field `full_disk_access_granted`"},
      {"alias and key", v, with_required(R"("ollama_model": "a", "claude_ollama_model": "b")"),
       "duplicate field `claude_ollama_model`"},
      {"second alias and key", v, with_required(R"("swiftlm_llm_model": "a", "claude_swiftlm_model": "b")"),
       "duplicate field `claude_swiftlm_model`"},
      {"null text", v, with_required(R"("vault_path": null)"), "invalid type: null, expected a string"},
      {"null required text", v, with_required(R"("quillmoor_path": null)"), "invalid type: null, expected a string"},
      {"feature switch as text", v, with_required(R"("features": {"capture_photos": "yes"})"),
       R"(invalid type: string "yes", expected a boolean)"},
      {"null policy", v, with_required(R"("processing_policy": null)"),
       "invalid type: null, expected struct ProcessingPolicy"},
      {"null favour asks", v, with_required(R"("fennick_asks": null)"),
       "invalid type: null, expected struct FennickAsks"},
      {"harness word as back-end", v, with_required(R"("claude_backend": "codex")"),
       std::string("unknown variant `codex`, expected ") + kBackends},
      {"capitalised back-end", v, with_required(R"("claude_backend": "Anthropic")"),
       std::string("unknown variant `Anthropic`, expected ") + kBackends},
      {"back-end as number", v, with_required(R"("claude_backend": 3)"),
       "invalid type: integer `3`, expected string or map"},
      {"back-end as empty map", v, with_required(R"("claude_backend": {})"),
       "invalid value: map, expected map with a single key"},
      {"back-end map of two", v, with_required(R"("vlm_backend": {"ollama": null, "swiftlm": null})"),
       "invalid value: map, expected map with a single key"},
      {"back-end map with a value", v, with_required(R"("claude_backend": {"anthropic": 1})"),
       "invalid type: integer `1`, expected unit"},
      {"two-word enumeration", v, with_required(R"("vlm_backend": "codex")"),
       "unknown variant `codex`, expected `ollama` or `swiftlm`"},
      {"harness in capitals", v, with_required(R"("agent_harness": "Codex")"),
       "unknown variant `Codex`, expected `claude` or `codex`"},
      {"negative hour", v, with_required(R"("claude_schedule_hour": -1)"), "invalid value: integer `-1`, expected u32"},
      {"fractional hour", v, with_required(R"("claude_schedule_hour": 7.5)"),
       "invalid type: floating point `7.5`, expected u32"},
      {"whole float hour", v, with_required(R"("claude_schedule_hour": 23.0)"),
       "invalid type: floating point `23.0`, expected u32"},
      {"step beyond i32", v, R"({"onboarding_complete": true, "onboarding_step": 2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {"float step", v, R"({"onboarding_complete": true, "onboarding_step": 1.0})",
       "invalid type: floating point `1.0`, expected i32"},
      {"first sorted key fails first", v, with_required(R"("vault_path": 1, "claude_backend": 2)"),
       "invalid type: integer `2`, expected string or map"},
      {"bad value before missing key", v, R"({"vault_path": 1})", "invalid type: integer `1`, expected a string"},
      {"top-level string", v, R"("config")", R"(invalid type: string "config", expected struct AppConfig)"},
      {"top-level null", v, "null", "invalid type: null, expected struct AppConfig"},
      {"text list element", v, with_required(R"("completed_migrations": [1])"),
       "invalid type: integer `1`, expected a string"},
      {"null record list", v, with_required(R"("identities": null)"), "invalid type: null, expected a sequence"},
      {"life domain without check-in", v, with_required(R"("life_domains": [{"name": "a", "description": "b"}])"),
       "missing field `check_in`"},
      {"short array", v, "[true, 0, \"\"]", "invalid length 7, expected struct AppConfig with 61 elements"},
      {"empty array", v, "[]", "invalid length 0, expected struct AppConfig with 61 elements"},
      {"unknown keys of any kind", v, with_required(R"("Locale": {"deep": [[[{"x": null}]]]}, "": 1, "locale ": true)"),
       "ok"},
  });
}

TEST(AppConfigReadTest, ACredentialThatDoesNotFitNamesItsFieldNotItsValue) {
  const std::string cloud =
      R"("cloud_sources": [{"id": "c", "identity_id": "i", "provider": "p", "label": "l", "created_at": "t", )"
      R"("last_seen": "t", )";
  const std::string hidden = ", which is not shown";
  const auto v = config_from_value;
  const auto t = [](std::string_view json) {
    auto read = app_config_from_json_text(json);
    return read ? std::string("ok") : read.error().display();
  };
  for (const auto& read : std::vector<std::function<std::string(std::string_view)>>{v, t}) {
    const std::string cases[][2] = {
        {R"("current_account_token": 7391044826)", "current_account_token"},
        {R"("known_accounts": [{"id": "a", "name": "n", "token": 7391044826, "token_source": "s", )"
         R"("first_seen": "f", "last_seen": "l"}])",
         "token"},
        {cloud + R"("auth_token": true}])", "auth_token"},
        {cloud + R"("known_tokens": "sk-live-7391044826"}])", "known_tokens"},
        {cloud + R"("known_tokens": ["a", 7391044826]}])", "known_tokens"},
        {R"("breadcrumb_sources": [{"id": "b", "identity_id": "i", "label": "l", "enabled": true, )"
         R"("source_type": {"type": "SlackApi", "token": 7391044826}}])",
         "token"},
    };
    for (const auto& [members, field] : cases) {
      const std::string failure = read(with_required(members));
      EXPECT_TRUE(failure.starts_with("invalid value for the credential `" + field + "`" + hidden)) << failure;
      EXPECT_EQ(failure.find("7391044826"), std::string::npos) << failure;
      EXPECT_EQ(failure.find("true"), std::string::npos) << failure;
    }
  }
  // A failure that shows nothing of the value is kept as it is.
  EXPECT_EQ(v(with_required(R"("current_account_token": ["sk-live-7391044826"])")),
            "invalid type: sequence, expected a string");
  // In the text form the position stays.
  EXPECT_EQ(t(R"({"current_account_token": 12, )" + kRequired + "}"),
            "invalid value for the credential `current_account_token`" + hidden + " at line 1 column 28");
}

TEST(AppConfigReadTest, TextFormFailuresCarryPositions) {
  const auto t = from_text<AppConfig>;
  // Every field's value in field order, then one more.
  json::Value written = codec::to_json_value(default_app_config());
  std::string sixty_two = "[";
  for (std::string_view key : codec::describe<AppConfig>.keys()) {
    const json::Value* v = written.find(key);
    sixty_two +=
        (v ? json::to_text(*v) : std::string(key == "locale" || key == "round_proxy_hosts" ? "null" : "false")) + ", ";
  }
  sixty_two += "null]";
  run({
      {"empty object", t, "{}", "missing field `onboarding_complete`"},
      {"empty text", t, "", "EOF while parsing a value"},
      {"byte-order mark", t, "\xEF\xBB\xBF" + with_required(), "expected value"},
      {"second value", t, with_required() + "\n{}", "trailing characters"},
      {"alias after key", t, with_required(R"("claude_ollama_model": "b", "ollama_model": "a")"),
       "duplicate field `claude_ollama_model`"},
      {"key after alias", t, with_required(R"("swiftlm_llm_model": "a", "claude_swiftlm_model": "b")"),
       "duplicate field `claude_swiftlm_model`"},
      {"null twice", t, with_required(R"("locale": null, "locale": null)"), "duplicate field `locale`"},
      {"three elements", t, "[true, 0, \"\"]", "invalid length 7, expected struct AppConfig with 61 elements"},
      {"seven elements", t, "[true, 0, \"\", null, null, null, \"\"]",
       "invalid length 7, expected struct AppConfig with 61 elements"},
      {"empty array", t, "[]", "invalid length 0, expected struct AppConfig with 61 elements"},
      {"sixty-two elements", t, sixty_two, "trailing characters"},
      {"bare null", t, "null", "invalid type: null, expected struct AppConfig"},
      {"policy word as number", t, with_required(R"("processing_policy": {"triage": 2})"), "expected value"},
      {"unknown key skipped however often", t, with_required(R"("x": 1, "x": [{"y": {}}], "Locale": "sv|FI")"), "ok"},
      {"white space after", t, with_required() + " \n\t\r\n", "ok"},
  });
}

}  // namespace
}  // namespace qm::models
