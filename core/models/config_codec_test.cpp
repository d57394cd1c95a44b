#include "core/models/config_codec.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>

#include "core-lib/codec/codec.h"
#include "core-lib/codec/json_reader.h"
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

namespace qm::models {
namespace {

using testing::Case;
using testing::from_value;
using testing::run;

const std::string kRequired =
    R"("onboarding_complete": false, "onboarding_step": 0, "selected_assets": [], )"
    R"("photos_permission_granted": false, "full_disk_access_granted": false)";

// A configuration object: the five required keys and `extra` members.
std::string with_required(std::string_view extra = "") {
  std::string text = "{" + kRequired;
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

// The same from JSON text; the position suffix is checked and cut off.
template <class T>
std::string from_text(std::string_view json) {
  auto read = codec::read_from_text<T>(json);
  if (read) return "ok";
  static const std::regex suffix(" at line [0-9]+ column [0-9]+$");
  std::string text = read.error().display();
  if (!std::regex_search(text, suffix)) return "no position in: " + text;
  return std::regex_replace(text, suffix, "");
}

std::string config_from_value(std::string_view json) {
  auto value = json::parse(json);
  if (!value) return "unparsable test input";
  auto read = app_config_from_json_value(std::move(*value));
  return read ? "ok" : read.error().display();
}

AppConfig read_config(std::string_view json) {
  auto read = app_config_from_json_text(json);
  EXPECT_TRUE(read) << read.error().display();
  return read ? *read : AppConfig{};
}

constexpr const char* kBackends = "one of `anthropic`, `ollama_local`, `ollama_cloud`, `swiftlm_local`";
constexpr const char* kKinds =
    "one of `GitRepo`, `GitLogFile`, `BrowserHistory`, `IMessage`, `AppleHealthExport`, `SlackApi`, `Telegram`, "
    "`WhatsApp`, `ChatExportFile`, `Transactions`";

// ---- the configuration record ----

TEST(AppConfigReadTest, ValueFormFailures) {
  const auto v = config_from_value;
  run({
      {"empty object", v, "{}", "missing field `onboarding_complete`"},
      {"only the first", v, R"({"onboarding_complete": true})", "missing field `onboarding_step`"},
      {"all but the last required",
       v,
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
      {"negative hour", v, with_required(R"("claude_schedule_hour": -1)"),
       "invalid value: integer `-1`, expected u32"},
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
      {"short array", v, "[true, 0, \"\"]", "invalid length 7, expected struct AppConfig with 60 elements"},
      {"empty array", v, "[]", "invalid length 0, expected struct AppConfig with 60 elements"},
      {"unknown keys of any kind", v,
       with_required(R"("Locale": {"deep": [[[{"x": null}]]]}, "": 1, "locale ": true)"), "ok"},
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
  std::string sixty_one = "[";
  for (std::string_view key : codec::describe<AppConfig>.keys()) {
    const json::Value* v = written.find(key);
    sixty_one += (v ? json::to_text(*v) : std::string(key == "locale" ? "null" : "false")) + ", ";
  }
  sixty_one += "null]";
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
      {"three elements", t, "[true, 0, \"\"]", "invalid length 7, expected struct AppConfig with 60 elements"},
      {"seven elements", t, "[true, 0, \"\", null, null, null, \"\"]",
       "invalid length 7, expected struct AppConfig with 60 elements"},
      {"empty array", t, "[]", "invalid length 0, expected struct AppConfig with 60 elements"},
      {"sixty-one elements", t, sixty_one, "trailing characters"},
      {"bare null", t, "null", "invalid type: null, expected struct AppConfig"},
      {"policy word as number", t, with_required(R"("processing_policy": {"triage": 2})"), "expected value"},
      {"unknown key skipped however often", t, with_required(R"("x": 1, "x": [{"y": {}}], "Locale": "sv|FI")"),
       "ok"},
      {"white space after", t, with_required() + " \n\t\r\n", "ok"},
  });
}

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
      {R"("media_folders": [])",
       [](const AppConfig& c) { EXPECT_EQ(c.media_folders, std::vector<std::string>{}); }},
      {R"("fennick_asks": {"silenced": true})",
       [](const AppConfig& c) { EXPECT_EQ(c.fennick_asks, (FennickAsks{true, std::nullopt, std::nullopt})); }},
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

TEST(AppConfigKeyTest, SixtyTwoKeysMatchExactly) {
  struct {
    std::string_view key;
    std::optional<std::size_t> field;
  } cases[] = {
      {"onboarding_complete", 0}, {"life_films", 59},        {"claude_ollama_model", 51}, {"ollama_model", 51},
      {"swiftlm_llm_model", 54},  {"claude_swiftlm_model", 54}, {"locale", 58},          {"Locale", std::nullopt},
      {"locale ", std::nullopt},  {"", std::nullopt},        {"onboarding", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match_app_config_key(c.key), c.field) << c.key;
  EXPECT_EQ(codec::describe<AppConfig>.field_count, 60u);
}

// ---- writing ----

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
  for (const char* null_key : {"notes_path_override", "registry_path_override", "media_path_override",
                               "media_folders", "last_claude_run_date", "active_identity_id",
                               "current_account_token", "current_account_id", "features",
                               "dreamer_permission_mode"}) {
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

// ---- sub-records ----

TEST(ConfigSubRecordTest, IdentityAccountCloudDeviceAndPartition) {
  const std::string cloud_keys = R"("id": "c", "identity_id": "i", "provider": "dropbox", "label": "l")";
  run({
      {"identity, three keys", from_value<Identity>, R"({"id": "a", "display_name": "A", "created_at": "t"})", "ok"},
      {"identity without created_at", from_value<Identity>, R"({"id": "a", "display_name": "A"})",
       "missing field `created_at`"},
      {"identity flag as text", from_value<Identity>,
       R"({"id": "a", "display_name": "A", "created_at": "t", "is_default": "true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"identity array of three", from_value<Identity>, R"(["a", "A", "t"])", "ok"},
      {"identity array of four", from_value<Identity>, R"(["a", "A", "t", true])", "ok"},
      {"identity array of two", from_value<Identity>, R"(["a", "A"])",
       "invalid length 2, expected struct Identity with 5 elements"},
      {"identity flag as number", from_value<Identity>, R"(["a", "A", "t", 1])",
       "invalid type: integer `1`, expected a boolean"},
      {"identity array too long", from_value<Identity>, R"(["a", "A", "t", true, null, 1])",
       "invalid length 6, expected fewer elements in array"},
      {"identity array of two, text", from_text<Identity>, R"(["a", "A"])",
       "invalid length 2, expected struct Identity with 5 elements"},
      {"account without folder", from_value<AccountInfo>,
       R"({"id": "a", "name": "n", "token": "t", "token_source": "s", "first_seen": "f", "last_seen": "l"})", "ok"},
      {"account null folder", from_value<AccountInfo>,
       R"({"id": "a", "name": "n", "folder_name": null, "token": "t", "token_source": "s", "first_seen": "f",
           "last_seen": "l"})",
       "invalid type: null, expected a string"},
      {"account lacking token and last_seen", from_value<AccountInfo>,
       R"({"id": "a", "name": "n", "token_source": "s", "first_seen": "f"})", "missing field `token`"},
      {"account array of two", from_value<AccountInfo>, R"(["a", "n"])",
       "invalid length 3, expected struct AccountInfo with 7 elements"},
      {"account array of six", from_value<AccountInfo>, R"(["a", "n", "", "t", "s", "f"])",
       "invalid length 6, expected struct AccountInfo with 7 elements"},
      {"cloud, required keys", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "created_at": "t", "last_seen": "t"})", "ok"},
      {"cloud without last_seen", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "created_at": "t", "auth_token": "x", "known_tokens": [], "content_types": []})",
       "missing field `last_seen`"},
      {"cloud null token", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "auth_token": null, "created_at": "t", "last_seen": "t"})", "ok"},
      {"cloud null token list", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "known_tokens": null, "created_at": "t", "last_seen": "t"})",
       "invalid type: null, expected a sequence"},
      {"cloud content type not text", from_value<CloudSource>,
       "{" + cloud_keys + R"(, "content_types": [1], "created_at": "t", "last_seen": "t"})",
       "invalid type: integer `1`, expected a string"},
      {"cloud lacking identity and created", from_value<CloudSource>,
       R"({"id": "c", "provider": "p", "label": "l", "last_seen": "t"})", "missing field `identity_id`"},
      {"cloud array of nine", from_value<CloudSource>, R"(["c", "i", "p", "l", null, [], [], "t0", "t1"])", "ok"},
      {"cloud array of eight", from_value<CloudSource>, R"(["c", "i", "p", "l", null, [], [], "t0"])",
       "invalid length 8, expected struct CloudSource with 9 elements"},
      {"cloud array of five", from_value<CloudSource>, R"(["c", "i", "p", "l", null])",
       "invalid length 7, expected struct CloudSource with 9 elements"},
      {"cloud array of six", from_value<CloudSource>, R"(["c", "i", "p", "l", null, []])",
       "invalid length 7, expected struct CloudSource with 9 elements"},
      {"device without partitions and last_seen", from_value<DeviceSource>,
       R"({"id": "d", "identity_id": "i", "device_name": "n", "label": "l", "created_at": "t"})", "ok"},
      {"device partition without name", from_value<DeviceSource>,
       R"({"id": "d", "identity_id": "i", "device_name": "n", "label": "l", "created_at": "t",
           "partitions": [{"mount_point": "/m"}]})",
       "missing field `name`"},
      {"device null partitions", from_value<DeviceSource>,
       R"({"id": "d", "identity_id": "i", "device_name": "n", "label": "l", "created_at": "t", "partitions": null})",
       "invalid type: null, expected a sequence"},
      {"device array of four", from_value<DeviceSource>, R"(["d", "i", "n", "l"])",
       "invalid length 5, expected struct DeviceSource with 7 elements"},
      {"device array of five", from_value<DeviceSource>, R"(["d", "i", "n", "l", []])",
       "invalid length 5, expected struct DeviceSource with 7 elements"},
      {"device array of six", from_value<DeviceSource>, R"(["d", "i", "n", "l", [["main"]], "t"])", "ok"},
      {"partition empty array", from_value<Partition>, "[]",
       "invalid length 0, expected struct Partition with 3 elements"},
      {"partition name only", from_value<Partition>, R"(["main"])", "ok"},
      {"partition three texts", from_value<Partition>, R"(["main", "/m", "uuid"])", "ok"},
      {"partition as text", from_value<Partition>, R"("main")",
       R"(invalid type: string "main", expected struct Partition)"},
  });
}

TEST(ConfigSubRecordTest, LifeDomainFavourAsksFeaturesAndPolicy) {
  run({
      {"domain without icon", from_value<LifeDomain>, R"({"name": "n", "description": "d", "check_in": "weekly"})",
       "ok"},
      {"domain null icon", from_value<LifeDomain>,
       R"({"name": "n", "description": "d", "check_in": "weekly", "icon": null})",
       "invalid type: null, expected a string"},
      {"domain without check_in", from_value<LifeDomain>, R"({"name": "n", "description": "d"})",
       "missing field `check_in`"},
      {"domain array of two", from_value<LifeDomain>, R"(["n", "d"])",
       "invalid length 2, expected struct LifeDomain with 4 elements"},
      {"domain array of three", from_value<LifeDomain>, R"(["n", "d", "c"])", "ok"},
      {"asks empty", from_value<FennickAsks>, "{}", "ok"},
      {"asks empty array", from_value<FennickAsks>, "[]", "ok"},
      {"asks [true]", from_value<FennickAsks>, "[true]", "ok"},
      {"asks [null]", from_value<FennickAsks>, "[null]", "invalid type: null, expected a boolean"},
      {"asks silenced twice", from_text<FennickAsks>, R"({"silenced": true, "silenced": true})",
       "duplicate field `silenced`"},
      {"asks array too long, text", from_text<FennickAsks>, "[true, null, null, 1]", "trailing characters"},
      {"features [true]", from_value<AppFeatures>, "[true]", "ok"},
      {"features [1]", from_value<AppFeatures>, "[1]", "invalid type: integer `1`, expected a boolean"},
      {"features eleven", from_value<AppFeatures>,
       "[true, true, true, true, true, true, true, true, true, true, true]",
       "invalid length 11, expected fewer elements in array"},
      {"features switch as number", from_value<AppFeatures>, R"({"capture_photos": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {"features as text", from_value<AppFeatures>, R"("all")",
       R"(invalid type: string "all", expected struct AppFeatures)"},
      {"policy empty", from_value<ProcessingPolicy>, "{}", "ok"},
      {"policy []", from_value<ProcessingPolicy>, "[]", "ok"},
      {"policy [null]", from_value<ProcessingPolicy>, "[null]", "invalid type: null, expected string or map"},
      {"policy null key", from_value<ProcessingPolicy>, R"({"vlm_captioning": null})",
       "invalid type: null, expected string or map"},
      {"policy capitals", from_value<ProcessingPolicy>, R"({"vlm_captioning": "AC_ONLY"})",
       "unknown variant `AC_ONLY`, expected one of `always`, `high_power_only`, `ac_only`, `manual`"},
      {"policy prefix", from_value<ProcessingPolicy>, R"({"vlm_captioning": "high_power"})",
       "unknown variant `high_power`, expected one of `always`, `high_power_only`, `ac_only`, `manual`"},
      {"policy map of two", from_value<ProcessingPolicy>, R"({"llm_dreamer": {"ac_only": null, "manual": null}})",
       "invalid value: map, expected map with a single key"},
      {"policy five", from_value<ProcessingPolicy>, R"(["always", "always", "always", "always", "always"])",
       "invalid length 5, expected fewer elements in array"},
      {"policy five, text", from_text<ProcessingPolicy>, R"(["always", "always", "always", "always", "always"])",
       "trailing characters"},
      {"policy twice, text", from_text<ProcessingPolicy>, R"({"triage": "manual", "triage": "manual"})",
       "duplicate field `triage`"},
      {"policy word as number, text", from_text<ProcessingPolicy>, R"({"triage": 2})", "expected value"},
      {"policy keyed word with more, text", from_text<ProcessingPolicy>,
       R"({"llm_dreamer": {"ac_only": null, "manual": null}})", "expected value"},
      {"policy as text", from_value<ProcessingPolicy>, R"("always")",
       R"(invalid type: string "always", expected struct ProcessingPolicy)"},
  });
}

TEST(ConfigSubRecordTest, PolicyFormsReadAndWrite) {
  struct {
    std::string json;
    ProcessingPolicy expected;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"(["manual"])", {PowerPolicy::manual, PowerPolicy::always, PowerPolicy::always, PowerPolicy::manual}},
      {R"(["ac_only", "manual"])",
       {PowerPolicy::ac_only, PowerPolicy::manual, PowerPolicy::always, PowerPolicy::manual}},
      {R"({"triage": "ac_only", "x": [1]})",
       {PowerPolicy::high_power_only, PowerPolicy::always, PowerPolicy::ac_only, PowerPolicy::manual}},
      {R"({"llm_dreamer": {"ac_only": null}})",
       {PowerPolicy::high_power_only, PowerPolicy::always, PowerPolicy::always, PowerPolicy::ac_only}},
  };
  for (const auto& c : cases) {
    auto read = codec::read_from_text<ProcessingPolicy>(c.json);
    ASSERT_TRUE(read) << c.json << ": " << read.error().display();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
  EXPECT_EQ(codec::to_json_text(ProcessingPolicy{}),
            R"({"vlm_captioning":"high_power_only","voice_transcription":"always","triage":"always","llm_dreamer":"manual"})");
  EXPECT_EQ(json::to_text(codec::to_json_value(ProcessingPolicy{})),
            R"({"llm_dreamer":"manual","triage":"always","vlm_captioning":"high_power_only","voice_transcription":"always"})");
  EXPECT_EQ(codec::to_json_text(FennickAsks{true, std::nullopt, std::nullopt}),
            R"({"silenced":true,"silenced_at":null,"silenced_reason":null})");
  EXPECT_EQ(codec::to_json_text(LifeDomain{"n", "d", "c", ""}),
            R"({"name":"n","description":"d","check_in":"c","icon":""})");
}

TEST(ConfigSubRecordTest, BreadcrumbSourceAndItsTaggedKind) {
  const auto src = from_value<BreadcrumbSource>;
  const auto kind = from_value<BreadcrumbSourceType>;
  const auto kind_text = from_text<BreadcrumbSourceType>;
  const std::string kind_json = R"({"type": "Telegram"})";
  run({
      {"source, required keys", src, R"({"id": "b", "enabled": true, "source_type": )" + kind_json + R"(, "label": "l"})",
       "ok"},
      {"source with only id", src, R"({"id": "b"})", "missing field `enabled`"},
      {"source with only label", src, R"({"label": "l"})", "missing field `id`"},
      {"source enabled as text", src,
       R"({"id": "b", "enabled": "true", "source_type": )" + kind_json + R"(, "label": "l"})",
       R"(invalid type: string "true", expected a boolean)"},
      {"source null identity", src,
       R"({"id": "b", "identity_id": null, "enabled": true, "source_type": )" + kind_json + R"(, "label": "l"})",
       "invalid type: null, expected a string"},
      {"source array of six", src, R"(["b", "", "", true, ["Telegram"], "l"])",
       "invalid length 6, expected struct BreadcrumbSource with 7 elements"},
      {"source array of seven", src, R"(["b", "", "", true, ["Telegram"], "l", null])", "ok"},
      {"source array of one", src, R"(["b"])", "invalid length 3, expected struct BreadcrumbSource with 7 elements"},
      {"tag after field", kind, R"({"path": "/r", "type": "AppleHealthExport"})", "ok"},
      {"tag only, list kind", kind, R"({"type": "IMessage"})", "ok"},
      {"array, list kind", kind, R"(["Telegram"])", "ok"},
      {"tag only, optional kind", kind, R"({"type": "WhatsApp"})", "ok"},
      {"array without optional", kind, R"(["WhatsApp"])",
       "invalid length 0, expected struct variant BreadcrumbSourceType::WhatsApp with 2 elements"},
      {"array with null optional", kind, R"(["WhatsApp", null])", "ok"},
      {"array one short", kind, R"(["GitRepo", "/r"])",
       "invalid length 1, expected struct variant BreadcrumbSourceType::GitRepo with 2 elements"},
      {"array with null author", kind, R"(["GitRepo", "/r", null])", "ok"},
      {"array before list", kind, R"(["BrowserHistory", "b", null])", "ok"},
      {"array one long", kind, R"(["ChatExportFile", "a", "b", "c", "d"])",
       "invalid length 4, expected 3 elements in sequence"},
      {"array long, one field", kind, R"(["IMessage", [], []])", "invalid length 2, expected 1 element in sequence"},
      {"other keys skipped", kind, R"({"type": "GitRepo", "path": "/r", "extra": {"a": 1}, "channels": 5})", "ok"},
      {"unknown kind", kind, R"({"type": "Slack"})", std::string("unknown variant `Slack`, expected ") + kKinds},
      {"kind in lower case", kind, R"({"type": "gitrepo"})",
       std::string("unknown variant `gitrepo`, expected ") + kKinds},
      {"kind almost right", kind, R"({"type": "Gitrepo"})",
       std::string("unknown variant `Gitrepo`, expected ") + kKinds},
      {"no tag", kind, "{}", "missing field `type`"},
      {"empty array", kind, "[]", "missing field `type`"},
      {"bare word", kind, R"("GitRepo")",
       R"(invalid type: string "GitRepo", expected internally tagged enum BreadcrumbSourceType)"},
      {"null", kind, "null", "invalid type: null, expected internally tagged enum BreadcrumbSourceType"},
      {"tag not text", kind, R"({"type": 7})", "invalid type: integer `7`, expected variant identifier"},
      {"first missing field", kind, R"({"type": "ChatExportFile", "channel": "c"})", "missing field `path`"},
      {"required secret", kind, R"({"type": "SlackApi"})", "missing field `token`"},
      {"null list", kind, R"({"type": "BrowserHistory", "browser": "b", "exclude_patterns": null})",
       "invalid type: null, expected a sequence"},
      {"null optional", kind, R"({"type": "BrowserHistory", "browser": "b", "profile_path": null})", "ok"},
      {"null text", kind, R"({"type": "BrowserHistory", "browser": null})", "invalid type: null, expected a string"},
      {"byte order decides, value", kind, R"({"type": "GitRepo", "path": 1, "author_email": 2})",
       "invalid type: integer `2`, expected a string"},
      {"text order decides, text", kind_text, R"({"type": "GitRepo", "path": 1, "author_email": 2})",
       "invalid type: integer `1`, expected a string"},
      {"tag twice, text", kind_text, R"({"type": "GitRepo", "type": "GitRepo", "path": "/r"})",
       "duplicate field `type`"},
      {"field twice, text", kind_text, R"({"type": "GitRepo", "path": "/r", "path": "/s"})",
       "duplicate field `path`"},
  });

  auto read = codec::read_from_text<BreadcrumbSourceType>(R"({"path": "/r", "type": "GitRepo"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, BreadcrumbSourceType(breadcrumb::GitRepo{"/r", std::nullopt}));
  EXPECT_EQ(codec::to_json_text(BreadcrumbSourceType(breadcrumb::ChatExportFile{"p", "slack", "c"})),
            R"({"type":"ChatExportFile","path":"p","platform":"slack","channel":"c"})");
}

TEST(ConfigSubRecordTest, SuggestedActionsTakeEitherShape) {
  const auto either = from_value<SuggestedAction>;
  const std::string no_match = "data did not match any variant of untagged enum Either";
  run({
      {"plain string", either, R"("Yes")", "ok"},
      {"object", either, R"({"label": "Yes", "answer": "y"})", "ok"},
      {"object without answer", either, R"({"label": "Yes"})", "ok"},
      {"object without label", either, R"({"answer": "y"})", no_match},
      {"pair", either, R"(["Yes", "y"])", "ok"},
      {"pair with null answer", either, R"(["Yes", null])", "ok"},
      {"one element", either, R"(["Yes"])", no_match},
      {"number", either, "5", no_match},
      {"null", either, "null", no_match},
      {"label not text", either, R"({"label": 1})", no_match},
  });
  auto list = codec::read_from_text<std::vector<SuggestedAction>>(R"(["Maybe", {"label": "Yes", "answer": "y"}])");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(suggested_action_param((*list)[0]), (SuggestedActionParam{"Maybe", std::nullopt}));
  EXPECT_EQ(suggested_action_param((*list)[1]), (SuggestedActionParam{"Yes", "y"}));
}

// ---- records of other subsystems declared beside these ----

TEST(OtherRecordsTest, FilmEditList) {
  const auto edl = from_value<Edl>;
  run({
      {"misspelt key", edl, R"({"out": "f.mp4", "shot": []})",
       "unknown field `shot`, expected one of `out`, `width`, `height`, `fps`, `style`, `shots`, `music`, "
       "`music_db`, `end_line`, `font`"},
      {"without out", edl, R"({"shots": []})", "missing field `out`"},
      {"without shots", edl, R"({"out": "f.mp4"})", "missing field `shots`"},
      {"null shots", edl, R"({"out": "f.mp4", "shots": null})", "invalid type: null, expected a sequence"},
      {"float width", edl, R"({"out": "f.mp4", "shots": [], "width": 1080.0})",
       "invalid type: floating point `1080.0`, expected u32"},
      {"empty shot", edl, R"({"out": "f.mp4", "shots": [{}]})", "ok"},
      {"unknown shot key", edl, R"({"out": "f.mp4", "shots": [{"photos": "x"}]})",
       "unknown field `photos`, expected one of `photo`, `file`, `clip`, `card`, `seconds`, `motion`, `focus`, "
       "`caption`, `tag`, `transition`, `from`, `sound`, `background`"},
      {"short focus", edl, R"({"out": "f.mp4", "shots": [{"focus": [0.5]}]})",
       "invalid length 1, expected an array of length 2"},
      {"long focus", edl, R"({"out": "f.mp4", "shots": [{"focus": [0.5, 0.5, 0.5]}]})",
       "invalid length 3, expected fewer elements in array"},
      {"null card", edl, R"({"out": "f.mp4", "shots": [{"card": null}]})", "ok"},
      {"empty card", edl, R"({"out": "f.mp4", "shots": [{"card": {}}]})", "ok"},
      {"null card lines", edl, R"({"out": "f.mp4", "shots": [{"card": {"lines": null}}]})",
       "invalid type: null, expected a sequence"},
      {"card key in capitals", edl, R"({"out": "f.mp4", "shots": [{"card": {"Title": "x"}}]})",
       "unknown field `Title`, expected `title` or `lines`"},
      {"array short of shots", edl, R"(["f.mp4", null, null, null, null])",
       "invalid length 5, expected struct Edl with 10 elements"},
      {"array to shots", edl, R"(["f.mp4", null, null, null, null, []])", "ok"},
      {"array null shots", edl, R"(["f.mp4", null, null, null, null, null])",
       "invalid type: null, expected a sequence"},
      {"empty shot array", from_value<Shot>, "[]", "ok"},
      {"card [null, null]", from_value<Card>, "[null, null]", "invalid type: null, expected a sequence"},
      {"film params empty", from_value<RenderFilmParams>, "{}", "ok"},
  });
  auto shot = codec::read_from_text<Shot>(R"({"focus": [1, 2], "card": {"lines": ["a"]}})");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->focus, (std::array<double, 2>{1.0, 2.0}));
  EXPECT_EQ(shot->card, (Card{std::nullopt, {"a"}}));
  auto params = codec::read_from_text<RenderFilmParams>(R"({"edl": {"out": "x", "n": [1]}})");
  ASSERT_TRUE(params);
  ASSERT_TRUE(params->edl && params->edl->is_object());
  EXPECT_EQ(json::to_text(*params->edl), R"({"n":[1],"out":"x"})");
}

TEST(OtherRecordsTest, QueuedNoteCalendarEventAndPerson) {
  const std::string note = R"("id": "n1", "cadence": "daily", "note": "hi", "queued_at": "2026-05-04T14:03:22+02:00")";
  run({
      {"note, required keys", from_value<QueuedNote>, "{" + note + "}", "ok"},
      {"note null from", from_value<QueuedNote>, "{" + note + R"(, "from": null})",
       "invalid type: null, expected a string"},
      {"note float attempts", from_value<QueuedNote>, "{" + note + R"(, "attempts": 2.0})",
       "invalid type: floating point `2.0`, expected u32"},
      {"note negative attempts", from_value<QueuedNote>, "{" + note + R"(, "attempts": -1})",
       "invalid value: integer `-1`, expected u32"},
      {"note null next try", from_value<QueuedNote>, "{" + note + R"(, "next_try": null})",
       "invalid type: null, expected i64"},
      {"note array of nine", from_value<QueuedNote>, R"(["n", "c", null, null, null, "hi", null, "", "t"])", "ok"},
      {"note array of three", from_value<QueuedNote>, R"(["n", "c", null])",
       "invalid length 5, expected struct QueuedNote with 12 elements"},
      {"note array of seven", from_value<QueuedNote>, R"(["n", "c", null, null, null, "hi", null])",
       "invalid length 8, expected struct QueuedNote with 12 elements"},
      {"note null twelfth", from_value<QueuedNote>,
       R"(["n", "c", null, null, null, "hi", null, "", "t", 0, null, null])", "invalid type: null, expected i64"},
      {"event, title and start", from_value<CalendarEvent>, R"({"title": "t", "start": "s"})", "ok"},
      {"event negative alarm", from_value<CalendarEvent>, R"({"title": "t", "start": "s", "alarms": [15, -5]})",
       "invalid value: integer `-5`, expected u32"},
      {"event without title", from_value<CalendarEvent>, R"({"start": "s"})", "missing field `title`"},
      {"event array of one", from_value<CalendarEvent>, R"(["t"])",
       "invalid length 1, expected struct CalendarEvent with 5 elements"},
      {"person []", from_value<Person>, "[]", "ok"},
      {"person [null]", from_value<Person>, "[null]", "invalid type: null, expected a string"},
      {"person negative count", from_value<Person>, R"(["n", null, null, -1])",
       "invalid value: integer `-1`, expected u32"},
      {"person null months", from_value<Person>, R"(["n", null, null, 0, null, null, null, null])",
       "invalid type: null, expected a sequence"},
      {"person first four", from_value<Person>, R"(["n", "s", "friend", 3])", "ok"},
  });
  auto q = codec::read_from_text<QueuedNote>("{" + note + "}");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->from, "");
  EXPECT_EQ(q->attempts, 0u);
  EXPECT_EQ(q->next_try, 0);
  EXPECT_EQ(codec::to_json_text(*q),
            R"({"id":"n1","cadence":"daily","period":null,"map":null,"books":null,"note":"hi","after":null,)"
            R"("from":"","queued_at":"2026-05-04T14:03:22+02:00","attempts":0,"last_error":null,"next_try":0})");
}

TEST(OtherRecordsTest, ToolParameters) {
  run({
      {"identity params", from_value<CreateIdentityParams>, R"({"id": "a", "display_name": "A"})", "ok"},
      {"set_active as text", from_value<CreateIdentityParams>,
       R"({"id": "a", "display_name": "A", "set_active": "false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {"identity params array without set_active", from_value<CreateIdentityParams>, R"(["a", "A"])",
       "invalid length 2, expected struct CreateIdentityParams with 4 elements"},
      {"identity params array to set_active", from_value<CreateIdentityParams>, R"(["a", "A", null])", "ok"},
      {"cloud params without types", from_value<AddCloudSourceParams>,
       R"({"identity_id": "i", "provider": "p", "label": "l"})", "ok"},
      {"cloud params types as text", from_value<AddCloudSourceParams>,
       R"({"identity_id": "i", "provider": "p", "label": "l", "content_types": "photos"})",
       R"(invalid type: string "photos", expected a sequence)"},
      {"cloud params array of three", from_value<AddCloudSourceParams>, R"(["i", "p", "l"])",
       "invalid length 3, expected struct AddCloudSourceParams with 4 elements"},
      {"device params empty partitions", from_value<AddDeviceSourceParams>,
       R"({"identity_id": "i", "device_name": "d", "label": "l", "partitions": []})", "ok"},
      {"device params without partitions", from_value<AddDeviceSourceParams>,
       R"({"identity_id": "i", "device_name": "d", "label": "l"})", "missing field `partitions`"},
      {"device params partition without name", from_value<AddDeviceSourceParams>,
       R"({"identity_id": "i", "device_name": "d", "label": "l", "partitions": [{"mount_point": "/m"}]})",
       "missing field `name`"},
      {"partition input of one", from_value<McpPartitionInput>, R"(["main"])",
       "invalid length 1, expected struct McpPartitionInput with 3 elements"},
      {"no parameters, any object", from_value<VaultSyncParams>, R"({"a": [1, {"b": 2}], "c": null})", "ok"},
      {"no parameters, empty array", from_value<RoundStatusParams>, "[]", "ok"},
      {"no parameters, two elements", from_value<LocalLlmStatusParams>, "[1, 2]",
       "invalid length 2, expected fewer elements in array"},
      {"no parameters, null", from_value<RoundStatusParams>, "null",
       "invalid type: null, expected struct RoundStatusParams"},
      {"areas with number", from_value<ListAreasParams>, R"({"set": 5})",
       "invalid type: integer `5`, expected a string"},
      {"archive restore as text", from_value<ArchiveMapParams>, R"({"restore": "yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {"map float days", from_value<LwfMapParams>, R"({"past_days": 7.5})",
       "invalid type: floating point `7.5`, expected i64"},
      {"map negative days", from_value<LwfMapParams>, R"({"past_days": -3})", "ok"},
      {"dreamer empty", from_value<TriggerDreamerParams>, "{}", "ok"},
      {"workstream empty", from_value<CreateWorkstreamParams>, "{}", "ok"},
      {"period round empty", from_value<PeriodCloseRoundParams>, "{}", "ok"},
  });
}

}  // namespace
}  // namespace qm::models
