#include "decisions/rule_paths.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qm::decisions {
namespace {

TEST(GlobMatch, OneComponent) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"*", ".ssh", true},
      {".s*", ".ssh", true},
      {"*.json", "settings.json", true},
      {"?ssh", ".ssh", true},
      {"[.]ssh", ".ssh", true},
      {"[!.]ssh", ".ssh", false},
      {"[a-c]laude", "claude", true},
      {"[x", "[x", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"", "", true},
      {"x", "", false},
  };
  for (const auto& [p, s, want] : cases) EXPECT_EQ(glob_match(p, s), want) << p << " " << s;
}

TEST(PathRuleReach, SettingsBeforeCredentials) {
  const std::pair<std::string_view, PathReach> cases[] = {
      {"~/.claude/settings.json", PathReach::permission_settings},
      {"//v/.tallyfern/round-permissions.json", PathReach::permission_settings},
      {"//v/.tallyfern/other.json", PathReach::nothing},
      {"~/.ssh", PathReach::credentials},
      {"//home/me/projects/**", PathReach::nothing},
      {"%USERPROFILE%\\.aws\\credentials", PathReach::credentials},
  };
  for (const auto& [pattern, want] : cases) EXPECT_EQ(path_rule_reach(pattern), want) << pattern;
  EXPECT_TRUE(path_rule_names_home_or_above("//home/me/x/../"));
  EXPECT_FALSE(path_rule_names_home_or_above("//home/me/x"));
}

TEST(PermissionRecords, ConcretePathsAndCommandTexts) {
  const std::pair<std::string_view, PermissionRecord> cases[] = {
      {"/v/.claude/settings.json", PermissionRecord::settings_or_ledger},
      {"/v/.Claude", PermissionRecord::settings_or_ledger},
      {"C:\\Users\\me\\.claude.json", PermissionRecord::settings_or_ledger},
      {"/v/.tallyfern/ROUND-PERMISSIONS.json", PermissionRecord::settings_or_ledger},
      {"/v/.tallyfern/round-permissions-refused.jsonl", PermissionRecord::settings_or_ledger},
      {"/v/.tallyfern/browser-handover.json", PermissionRecord::settings_or_ledger},
      {"/v/Questions/round-permission-2026-bash.md", PermissionRecord::settings_or_ledger},
      {"/v/.tallyfern/answer-receipts", PermissionRecord::answer_receipts},
      {"/v/./.tallyfern//answer-receipts/a.json", PermissionRecord::answer_receipts},
      {"/v/notes/answer-receipts/a.json", PermissionRecord::none},
      {"/v/Questions/round-permission-x.txt", PermissionRecord::none},
      {"/v/notes/my.claude.md", PermissionRecord::none},
      {"", PermissionRecord::none},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(permission_record_of(path), want) << path;

  for (std::string_view named :
       {"cat .claude/settings.json", "jq . ~/.claude.json", "ls '.claude'", "cp a .tallyfern/Answer-Receipts/",
        "echo > Q/round-permission-a.md", "grep x round-permissions-refused.jsonl",
        "printf '{}' > .tallyfern/browser-handover.json"}) {
    EXPECT_TRUE(mentions_permission_record(named)) << named;
  }
  for (std::string_view plain : {"claude --version", "cat notes/x.claude", "ls Questions"}) {
    EXPECT_FALSE(mentions_permission_record(plain)) << plain;
  }
}

}  // namespace
}  // namespace qm::decisions
