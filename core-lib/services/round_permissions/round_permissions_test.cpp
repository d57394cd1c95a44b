// The round permissions on real files: the ledger, the agent's local
// settings, the refused-request log, the cards and the person's answers.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/round_permissions/refused_hook.h"
#include "base/rfc3339.h"
#include "base/testing/log_capture.h"
#include "decisions/card_frontmatter.h"
#include "decisions/permission_card.h"
#include "decisions/round_permission.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::round_permissions {
namespace {

namespace fs = std::filesystem;
using qm::testing::LogCapture;
using qm::testing::TempDir;

bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class RoundPermissions : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(vault_ / ".tallyfern"); }

  fs::path ledger_path() const { return vault_ / ".tallyfern" / "round-permissions.json"; }
  fs::path settings_path() const { return vault_ / ".claude" / "settings.local.json"; }
  fs::path log_path() const { return vault_ / ".tallyfern" / "hook-drop" / "round-permissions-refused.jsonl"; }
  std::string read(const fs::path& p) const { return TempDir::read(p); }
  void write(const fs::path& p, std::string_view text) const {
    tmp_.write(fs::relative(p, tmp_.path()).string(), text);
  }

  static Entry entry(std::string card, std::vector<std::string> rules, std::optional<std::string> at = {}) {
    return Entry{
        std::move(card), std::move(rules), "git status", "Bash", "2025-03-01T08:00:00Z", {}, std::move(at), {}, {}};
  }
  void save(const Ledger& l) const { ASSERT_TRUE(save_round_permission_ledger(vault_, l)); }
  Ledger load() const {
    auto l = load_round_permission_ledger(vault_);
    EXPECT_TRUE(l) << l.error().display();
    return l ? *l : Ledger{};
  }

  TempDir tmp_;
  fs::path vault_ = tmp_.path() / "vault";
};

// --- the ledger file ---------------------------------------------------------

TEST_F(RoundPermissions, LedgerReadsAndWritesItsFixedForm) {
  EXPECT_EQ(load(), Ledger{});
  EXPECT_FALSE(fs::exists(ledger_path()));

  write(ledger_path(), "{}");
  EXPECT_EQ(load(), Ledger{});
  save(load());
  EXPECT_EQ(read(ledger_path()), "{\n  \"asked\": [],\n  \"allowed\": [],\n  \"never\": [],\n  \"not_now\": {}\n}\n");

  // Optional keys only when present; not_now in key order whatever the file had.
  write(ledger_path(), R"({"not_now": {"b": "2", "a": "1"},
      "asked": [{"note": "skipped", "card": "c", "rules": ["R"], "what": "w", "tool": "Bash",
                 "asked_at": "t", "round": null}],
      "allowed": [["d", ["R2"], "w2", "Read", "t2", null, null, null, null]]})");
  Ledger l = load();
  ASSERT_EQ(l.asked.size(), 1u);
  EXPECT_FALSE(l.asked[0].round);
  ASSERT_EQ(l.allowed.size(), 1u);
  EXPECT_EQ(l.allowed[0].tool, "Read");
  l.allowed[0].by = "user";
  save(l);
  EXPECT_EQ(read(ledger_path()),
            "{\n  \"asked\": [\n    {\n      \"card\": \"c\",\n      \"rules\": [\n        \"R\"\n      ],\n"
            "      \"what\": \"w\",\n      \"tool\": \"Bash\",\n      \"asked_at\": \"t\"\n    }\n  ],\n"
            "  \"allowed\": [\n    {\n      \"card\": \"d\",\n      \"rules\": [\n        \"R2\"\n      ],\n"
            "      \"what\": \"w2\",\n      \"tool\": \"Read\",\n      \"asked_at\": \"t2\",\n      \"by\": \"user\"\n"
            "    }\n  ],\n  \"never\": [],\n  \"not_now\": {\n    \"a\": \"1\",\n    \"b\": \"2\"\n  }\n}\n");
}

TEST_F(RoundPermissions, LedgerThatDoesNotReadFailsWithItsPath) {
  const std::string shown = ledger_path().string();
  const struct {
    const char* text;
    const char* cause;  // a part of the cause
  } cases[] = {
      {"{} x", "trailing characters"},
      {R"({"never": [], "never": []})", "duplicate field `never`"},
      {R"({"asked": [{"card": "c", "what": "w", "tool": "t", "asked_at": "a"}]})", "missing field `rules`"},
      {R"({"asked": [["c", ["r"], "w", "t"]]})", "struct Entry with 9 elements"},
      {R"({"not_now": {"a": 1}})", "a string"},
      {R"({"not_now": null})", "a map"},
  };
  for (const auto& c : cases) {
    write(ledger_path(), c.text);
    auto l = load_round_permission_ledger(vault_);
    ASSERT_FALSE(l) << c.text;
    EXPECT_EQ(l.error().message(), shown + " is not readable") << c.text;
    EXPECT_NE(l.error().display().find(c.cause), std::string::npos) << l.error().display();
  }
  // A ledger that exists but cannot be read is not an empty one.
  fs::remove(ledger_path());
  fs::create_directory(ledger_path());
  auto unreadable = load_round_permission_ledger(vault_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "cannot read " + shown);
}

TEST_F(RoundPermissions, ReplacementKeepsPermissionBitsAndLeavesNoTemporaryFile) {
  write(settings_path(), "{}");
  fs::permissions(settings_path(), fs::perms::owner_read);
  ASSERT_TRUE(replace_file_atomically(settings_path(), "{\"a\": 1}\n"));
  EXPECT_EQ(read(settings_path()), "{\"a\": 1}\n");
  EXPECT_EQ(fs::status(settings_path()).permissions() & fs::perms::all, fs::perms::owner_read);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(vault_ / ".claude")) ++files;
  EXPECT_EQ(files, 1u);

  write(tmp_.path() / "blocker", "a file where a folder should be");
  auto failed = replace_file_atomically(tmp_.path() / "blocker" / "x.json", "{}");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "cannot create " + (tmp_.path() / "blocker").string());
}

// --- the agent's local settings ----------------------------------------------

TEST_F(RoundPermissions, AllowRulesJoinTheListAndLeaveTheRestAlone) {
  write(settings_path(), R"j({"permissions": {"allow": ["Bash(git status)"]}, "model": "opus"})j");
  const Entry e = entry("round-permission-a", {"Bash(git status)", "Bash(git log)"});
  const std::string expected =
      "{\n  \"model\": \"opus\",\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(git status)\",\n"
      "      \"Bash(git log)\"\n    ]\n  }\n}\n";
  EXPECT_TRUE(write_allow_rules(vault_, e));
  EXPECT_EQ(read(settings_path()), expected);
  // Nothing new the second time, but the file is written again all the same.
  write(settings_path(), R"j({"model":"opus","permissions":{"allow":["Bash(git status)","Bash(git log)"]}})j");
  EXPECT_TRUE(write_allow_rules(vault_, e));
  EXPECT_EQ(read(settings_path()), expected);

  // Missing file: created with the rules.
  fs::remove(settings_path());
  EXPECT_TRUE(write_allow_rules(vault_, e));
  EXPECT_EQ(
      codec::read_from_text<json::Value>(read(settings_path()))->find("permissions")->find("allow")->as_array().size(),
      2u);
}

TEST_F(RoundPermissions, AllowRulesRefusedLeaveTheFileUntouched) {
  LogCapture logs;
  const struct {
    const char* settings;
    std::vector<std::string> rules;
    const char* warning;  // none when it returns false silently
  } cases[] = {
      {R"({"permissions": ["x"]})", {"Bash(git status)"}, nullptr},
      {R"({"permissions": {"allow": "x"}})", {"Bash(git status)"}, nullptr},
      {"[1, 2]", {"Bash(git status)"}, "is not a JSON object; nothing written over it"},
      {"{ not json", {"Bash(git status)"}, "is not a JSON object; nothing written over it"},
      {"{}",
       {"Bash(*)"},
       "round permissions: round-permission-a not written because it would allow every command or every file"},
  };
  for (const auto& c : cases) {
    write(settings_path(), c.settings);
    const size_t before = logs.at(log::Level::warn).size();
    EXPECT_FALSE(write_allow_rules(vault_, entry("round-permission-a", c.rules))) << c.settings;
    EXPECT_EQ(read(settings_path()), c.settings);
    const auto warnings = logs.at(log::Level::warn);
    if (c.warning == nullptr) {
      EXPECT_EQ(warnings.size(), before) << c.settings;
    } else {
      ASSERT_EQ(warnings.size(), before + 1) << c.settings;
      EXPECT_NE(warnings.back().find(c.warning), std::string::npos) << warnings.back();
    }
  }
}

// The rules are judged again with their vault before they are written:
// an absolute path into a note folder is written, one into the vault's
// Obsidian or settings folder is not.
TEST_F(RoundPermissions, AllowRulesAreJudgedAgainstTheirVault) {
  const std::string root = "/" + vault_.string();
  EXPECT_TRUE(write_allow_rules(vault_, entry("round-permission-a", {"Edit(" + root + "/Notes/**)"})));
  for (const std::string& rule : {"Edit(" + root + "/Notes/.obsidian/plugins/**)", "Edit(" + root + "/.tallyfern/**)",
                                  "Write(" + root + "/.git/config)"})
    EXPECT_FALSE(write_allow_rules(vault_, entry("round-permission-b", {rule}))) << rule;
  EXPECT_TRUE(decisions::settings_allow_all(*read_agent_local_settings(vault_), {"Edit(" + root + "/Notes/**)"}));
  EXPECT_EQ(read(settings_path()).find("obsidian"), std::string::npos);
}

TEST_F(RoundPermissions, RemovalKeepsRulesAnotherPermissionHolds) {
  Ledger l;
  l.allowed = {entry("round-permission-a", {"Bash(make)", "Bash(git log)"}),
               entry("round-permission-b", {"Bash(make)"})};
  save(l);
  write(settings_path(), R"j({"permissions": {"allow": ["Bash(make)", "Bash(git log)", "Read(//x/**)"]}})j");
  LogCapture logs;
  auto removed = remove_round_permission(vault_, "round-permission-a");
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_TRUE(*removed);
  EXPECT_EQ(
      read(settings_path()),
      "{\n  \"permissions\": {\n    \"allow\": [\n      \"Bash(make)\",\n      \"Read(//x/**)\"\n    ]\n  }\n}\n");
  ASSERT_EQ(load().allowed.size(), 1u);
  EXPECT_EQ(load().allowed[0].card, "round-permission-b");
  EXPECT_TRUE(contains(logs.at(log::Level::info),
                       "round permissions: removed round-permission-a (Bash(make) && Bash(git log))"));

  // The last rule goes, and with it the whole permissions object.
  write(settings_path(), R"j({"permissions": {"allow": ["Bash(make)"]}})j");
  ASSERT_TRUE(*remove_round_permission(vault_, "round-permission-b"));
  EXPECT_EQ(read(settings_path()), "{}\n");
  EXPECT_FALSE(*remove_round_permission(vault_, "round-permission-b"));

  // Settings that are no object: a failure, and the ledger keeps the entry.
  l.allowed = {entry("round-permission-c", {"Bash(make)"})};
  save(l);
  write(settings_path(), "[]");
  auto failed = remove_round_permission(vault_, "round-permission-c");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), settings_path().string() + " is not a JSON object; nothing written over it");
  EXPECT_EQ(load().allowed.size(), 1u);
}

TEST_F(RoundPermissions, WithoutALedgerNothingIsListedRemovedOrCreated) {
  auto overview = round_permissions_overview(vault_);
  ASSERT_TRUE(overview);
  EXPECT_EQ(json::to_text(*overview),
            R"({"allowed":[],"never":[],"ok":true,"settings_file":")" + settings_path().string() + "\"}");
  EXPECT_FALSE(*remove_round_permission(vault_, "round-permission-a"));
  EXPECT_FALSE(fs::exists(ledger_path()));
  EXPECT_FALSE(fs::exists(settings_path()));
}

TEST_F(RoundPermissions, OverviewListsTheLatestAnswerFirst) {
  Ledger l;
  l.allowed = {entry("round-permission-none", {"A"}), entry("round-permission-mar1", {"B"}, "2025-03-01T09:00:00Z"),
               entry("round-permission-mar2", {"C"}, "2025-03-02T08:00:00Z")};
  l.never = {entry("round-permission-n", {"D"})};
  l.asked = {entry("round-permission-q", {"E"})};
  save(l);
  auto overview = round_permissions_overview(vault_);
  ASSERT_TRUE(overview);
  std::vector<std::string> cards;
  for (const auto& e : overview->find("allowed")->as_array()) cards.push_back(e.find("card")->as_string());
  EXPECT_EQ(cards,
            (std::vector<std::string>{"round-permission-mar2", "round-permission-mar1", "round-permission-none"}));
  EXPECT_EQ(overview->find("never")->as_array().size(), 1u);
  EXPECT_EQ(overview->find("asked"), nullptr);
  EXPECT_EQ(overview->find("not_now"), nullptr);
}

// --- the refused-request hook ------------------------------------------------

TEST_F(RoundPermissions, RefusedHookFailsWithItsTexts) {
  const std::string vault = vault_.string();
  const struct {
    std::string input;
    std::optional<std::string> project;
    std::string text;
  } cases[] = {
      {"{}", vault, "the hook's input names no tool"},
      {R"({"tool_name": ""})", vault, "the hook's input names no tool"},
      {R"({"tool_name": 3})", vault, "the hook's input names no tool"},
      {R"({"tool_name": "Bash"})", std::nullopt, "no project folder to record into"},
      {R"({"tool_name": "Bash"})", (tmp_.path() / "elsewhere").string(),
       (tmp_.path() / "elsewhere").string() + " is not a vault (no " +
           (tmp_.path() / "elsewhere" / ".tallyfern").string() + ")"},
  };
  for (const auto& c : cases) {
    auto r = round_refused_hook(c.input, c.project);
    ASSERT_FALSE(r) << c.input;
    EXPECT_EQ(r.error().display(), c.text);
  }
  auto not_json = run_round_refused_hook(std::string("nope"), vault);
  ASSERT_TRUE(not_json);
  EXPECT_TRUE(not_json->starts_with("round-refused-hook: not recorded: the hook's input is not JSON: ")) << *not_json;
  EXPECT_TRUE(not_json->ends_with("\n"));
  EXPECT_FALSE(fs::exists(log_path()));
}

TEST_F(RoundPermissions, RefusedHookAppendsOnePrivateMaskedShortenedLine) {
  json::Value input = json::Value::object();
  input["tool_name"] = "Bash";
  input["cwd"] = vault_.string();
  input["tool_input"]["command"] = std::string(5000, 'x');
  input["tool_input"]["items"] = json::Value::array();
  for (int i = 0; i < 80; ++i) input["tool_input"]["items"].push_back(i);
  ASSERT_TRUE(round_refused_hook(json::to_text(input), "   "));  // blank: the input's cwd is used

  json::Value second = json::Value::object();
  second["tool_name"] = "Bash";
  second["session_id"] = "s-1";
  second["tool_input"]["command"] = "curl -H 'Authorization: Bearer sekrit123' https://x.test";
  second["permission_suggestions"] = json::Value::array();
  second["permission_suggestions"].push_back("Bash(curl -H 'Authorization: Bearer sekrit123' https://x.test)");
  ASSERT_TRUE(round_refused_hook(json::to_text(second), vault_.string()));

  const std::string log = read(log_path());
  EXPECT_EQ(log.find("sekrit123"), std::string::npos) << log;
  EXPECT_EQ(fs::status(log_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<json::Value> lines;
  for (size_t pos = 0, end; (end = log.find('\n', pos)) != std::string::npos; pos = end + 1) {
    lines.push_back(*codec::read_from_text<json::Value>(log.substr(pos, end - pos)));
  }
  ASSERT_EQ(lines.size(), 2u);
  const json::Value& first = lines[0];
  EXPECT_EQ(first.find("tool_input")->find("command")->as_string().size(), 2000u);
  EXPECT_EQ(first.find("tool_input")->find("items")->as_array().size(), 50u);
  EXPECT_TRUE(first.find("session_id")->is_null());
  EXPECT_TRUE(first.find("permission_suggestions")->is_null());
  EXPECT_TRUE(base::parse_rfc3339(first.find("at")->as_string(), base::Rfc3339::strict));
  // Keys in order, compact, one line feed.
  const std::string second_line = log.substr(log.find('\n') + 1);
  EXPECT_TRUE(second_line.starts_with("{\"at\":\"")) << second_line;
  EXPECT_NE(second_line.find("\",\"permission_suggestions\":[\"Bash(curl"), std::string::npos) << second_line;
  EXPECT_TRUE(second_line.ends_with(
      R"(,"session_id":"s-1","tool_input":{"command":"curl -H 'Authorization: ***' https://x.test"},"tool_name":"Bash"})"
      "\n"))
      << second_line;
}

TEST_F(RoundPermissions, RefusedHookStoresEveryFieldCutToABound) {
  json::Value input = json::Value::object();
  input["tool_name"] = "Bash";
  input["session_id"] = std::string(100000, 's');
  json::Value rule = json::Value::object();
  rule["toolName"] = "Bash";
  rule["ruleContent"] = std::string(10 * 1024 * 1024, 'r');
  json::Value suggestion = json::Value::object();
  suggestion["type"] = "addRules";
  suggestion["rules"].push_back(std::move(rule));
  input["permission_suggestions"].push_back(std::move(suggestion));
  for (int i = 0; i < 5000; ++i) input["tool_input"]["k" + std::to_string(i)] = i;
  ASSERT_TRUE(round_refused_hook(json::to_text(input), vault_.string()));

  const std::string log = read(log_path());
  EXPECT_LT(log.size(), 64u * 1024) << log.size();
  const auto line = codec::read_from_text<json::Value>(log.substr(0, log.find('\n')));
  ASSERT_TRUE(line);
  const std::string content =
      line->find("permission_suggestions")->as_array()[0].find("rules")->as_array()[0].find("ruleContent")->as_string();
  EXPECT_EQ(content, std::string(4096, 'r') + std::string(kCutMark));
  EXPECT_EQ(line->find("session_id")->as_string(), std::string(4096, 's') + std::string(kCutMark));
  EXPECT_EQ(line->find("tool_input")->as_object().size(), 51u);
  EXPECT_TRUE(line->find("tool_input")->find(kCutMark));
}

TEST(ShortenJsonValue, CutsTextsByCharactersAndArraysAllTheWayDown) {
  json::Value v = json::Value::array();
  v.push_back(std::string(1999, 'a') + "\u00e9\u00e9");  // 2001 characters, more bytes
  v.push_back(json::Value::object());
  v.as_array().back()["deep"] = json::Value::array();
  for (int i = 0; i < 60; ++i) v.as_array().back()["deep"].push_back(true);
  const json::Value s = shorten_json_value(v);
  EXPECT_EQ(s.as_array()[0].as_string(), std::string(1999, 'a') + "\u00e9");
  EXPECT_EQ(s.as_array()[1].find("deep")->as_array().size(), 50u);
  EXPECT_EQ(shorten_json_value(json::Value(2.5)), json::Value(2.5));
}

}  // namespace
}  // namespace qm::services::round_permissions
