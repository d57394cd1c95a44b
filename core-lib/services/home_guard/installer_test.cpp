#include "core-lib/services/home_guard/installer.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/services/home_guard/guard_context.h"
#include "core-lib/services/home_guard/testing_home.h"
#include "decisions/home_guard.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::home_guard {
namespace {

namespace fs = std::filesystem;
using json::Value;

Value read_json(const fs::path& path) {
  auto v = codec::read_from_text<Value>(qm::testing::TempDir::read(path));
  EXPECT_TRUE(v) << path;
  return v ? *v : Value();
}

std::vector<std::string> texts(const Value* list) {
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  for (const Value& v : list->as_array()) out.push_back(v.is_string() ? v.as_string().str() : json::to_text(v));
  return out;
}

std::vector<std::string> guard_rules(const testing::FakeHome& home) {
  return decisions::closed_folder_deny_rules(false, home_guard_lists(home.v()).closed_folders);
}

TEST(HomeGuardInstaller, DropsOnlyTheGroupsAnEarlierGuardAdded) {
  auto groups = codec::read_from_text<Value>(R"([
    {"hooks": [{"command": "/bin/guard never-read-hook"}, {"command": "/bin/other"}]},
    {"hooks": [{"command": "never-read-hook"}]},
    {"hooks": [{"command": "read-hook"}]},
    {"hooks": [{"command": "x never-read-hook "}]},
    {"hooks": {"command": "never-read-hook"}},
    {"matcher": "Bash"},
    "never-read-hook",
    7
  ])");
  ASSERT_TRUE(groups);
  const json::Array kept = drop_home_guard_hook_groups(groups->as_array());
  std::vector<std::string> got;
  for (const Value& v : kept) got.push_back(json::to_text(v));
  EXPECT_EQ(got,
            (std::vector<std::string>{
                R"({"hooks":[{"command":"read-hook"}]})", R"({"hooks":[{"command":"x never-read-hook "}]})",
                R"({"hooks":{"command":"never-read-hook"}})", R"({"matcher":"Bash"})", R"("never-read-hook")", "7"}));
}

TEST(HomeGuardInstaller, HookCommandQuotesTheProgram) {
  EXPECT_EQ(home_guard_hook_command("/opt/tally fern/tallyfernd").value(),
            "'/opt/tally fern/tallyfernd' never-read-hook");
  const auto quoted = home_guard_hook_command("/home/o'neil/tallyfernd");
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().display(), "the binary's path contains a quote; the home-guard hook cannot name it safely");
  EXPECT_EQ(kHookMatcher.size(), 64u);
}

TEST(HomeGuardInstaller, WritesDenyRulesAndTheHookIntoAFreshVault) {
  testing::FakeHome home;
  const auto closed = apply_home_guard(home.vault(), fs::path("/opt/tallyfern/tallyfernd"));
  ASSERT_TRUE(closed) << closed.error().display();
  const auto lists = home_guard_lists(home.v());
  EXPECT_EQ(*closed, lists.closed_folders.size());
  EXPECT_GT(*closed, 0u);

  const std::vector<std::string> rules = guard_rules(home);
  ASSERT_EQ(rules.size(), 2 * *closed);
  EXPECT_EQ(rules[0], "Read(/" + lists.closed_folders[0].path + "/**)");
  EXPECT_EQ(rules[1], "Edit(/" + lists.closed_folders[0].path + "/**)");

  std::string expected =
      "{\n  \"hooks\": {\n    \"PreToolUse\": [\n      {\n        \"hooks\": [\n          {\n"
      "            \"command\": \"'/opt/tallyfern/tallyfernd' never-read-hook\",\n"
      "            \"type\": \"command\"\n          }\n        ],\n"
      "        \"matcher\": \"Bash|PowerShell|Glob|Grep|Read|Edit|MultiEdit|Write|NotebookEdit\"\n"
      "      }\n    ]\n  },\n  \"permissions\": {\n    \"deny\": [\n";
  for (size_t i = 0; i < rules.size(); ++i) {
    expected += "      \"" + rules[i] + "\"" + (i + 1 < rules.size() ? ",\n" : "\n");
  }
  expected += "    ]\n  }\n}\n";
  EXPECT_EQ(qm::testing::TempDir::read(home.vault() / ".claude/settings.json"), expected);
  EXPECT_EQ(texts(read_json(home.vault() / ".claude/never-read-applied.json").find("deny")), rules);

  // A second run finds nothing to change: neither file is written again.
  const auto written = fs::last_write_time(home.vault() / ".claude/settings.json");
  const std::string record = qm::testing::TempDir::read(home.vault() / ".claude/never-read-applied.json");
  const auto recorded = fs::last_write_time(home.vault() / ".claude/never-read-applied.json");
  ASSERT_TRUE(apply_home_guard(home.vault(), fs::path("/opt/tallyfern/tallyfernd")));
  EXPECT_EQ(qm::testing::TempDir::read(home.vault() / ".claude/settings.json"), expected);
  EXPECT_EQ(fs::last_write_time(home.vault() / ".claude/settings.json"), written);
  EXPECT_EQ(qm::testing::TempDir::read(home.vault() / ".claude/never-read-applied.json"), record);
  EXPECT_EQ(fs::last_write_time(home.vault() / ".claude/never-read-applied.json"), recorded);
}

TEST(HomeGuardInstaller, KeepsThePersonsSettingsAndTakesBackItsOwnOldRules) {
  testing::FakeHome home;
  home.write("Tallyfern/.claude/never-read-applied.json", R"j({"deny":["Read(//gone/**)","Edit(//gone/**)"]})j");
  home.write("Tallyfern/.claude/settings.json", R"j({
    "model": "opus",
    "permissions": {"allow": ["Bash(ls)"], "deny": ["Read(//gone/**)", "Bash(rm -rf *)", 7, "Edit(//gone/**)"]},
    "hooks": {"PreToolUse": [
      {"matcher": "Bash", "hooks": [{"type": "command", "command": "my-linter"}]},
      {"matcher": "Bash|Read", "hooks": [{"type": "command", "shell": "powershell",
                                          "command": "& 'C:\\old\\tallyfernd.exe' never-read-hook"}]}
    ], "Stop": [{"hooks": []}]}
  })j");
  ASSERT_TRUE(apply_home_guard(home.vault(), fs::path("/new/tallyfernd")));
  const Value settings = read_json(home.vault() / ".claude/settings.json");
  EXPECT_EQ(settings.find("model")->as_string(), "opus");
  EXPECT_EQ(texts(settings.find("permissions")->find("allow")), std::vector<std::string>{"Bash(ls)"});
  std::vector<std::string> deny{"Bash(rm -rf *)", "7"};
  for (const auto& r : guard_rules(home)) deny.push_back(r);
  EXPECT_EQ(texts(settings.find("permissions")->find("deny")), deny);

  const Value* pre = settings.find("hooks")->find("PreToolUse");
  ASSERT_EQ(pre->as_array().size(), 2u);
  EXPECT_EQ(pre->as_array()[0].find("hooks")->as_array()[0].find("command")->as_string(), "my-linter");
  EXPECT_EQ(pre->as_array()[1].find("hooks")->as_array()[0].find("command")->as_string(),
            "'/new/tallyfernd' never-read-hook");
  EXPECT_NE(settings.find("hooks")->find("Stop"), nullptr);
}

TEST(HomeGuardInstaller, RefusesWhatItCannotWriteSafely) {
  testing::FakeHome home;
  const fs::path settings = home.write("Tallyfern/.claude/settings.json", "{ not json");
  const auto broken = apply_home_guard(home.vault(), fs::path("/opt/tallyfernd"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().display().starts_with(settings.string() + " is not JSON (")) << broken.error().display();
  EXPECT_TRUE(broken.error().display().ends_with("), so the home guard cannot be enforced"));
  EXPECT_EQ(qm::testing::TempDir::read(settings), "{ not json");

  home.write("Tallyfern/.claude/settings.json", "{}");
  const auto quoted = apply_home_guard(home.vault(), fs::path("/home/o'neil/tallyfernd"));
  ASSERT_FALSE(quoted);
  EXPECT_EQ(quoted.error().display(), "the binary's path contains a quote; the home-guard hook cannot name it safely");
  EXPECT_EQ(qm::testing::TempDir::read(settings), "{}");
  EXPECT_FALSE(fs::exists(home.vault() / ".claude/never-read-applied.json"));

  // An array is kept as the person wrote it.
  home.write("Tallyfern/.claude/settings.json", "[1]");
  EXPECT_FALSE(apply_home_guard(home.vault(), fs::path("/opt/tallyfernd")));
  EXPECT_EQ(qm::testing::TempDir::read(settings), "[1]");
}

}  // namespace
}  // namespace qm::services::home_guard
