#include "decisions/rule_paths.h"

#include <gtest/gtest.h>

#include <tuple>

namespace qm::decisions {
namespace {

TEST(GlobMatch, OneComponent) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"*", ".ssh", true},          {".s*", ".ssh", true},          {"*.json", "settings.json", true},
      {"?ssh", ".ssh", true},       {"[.]ssh", ".ssh", true},       {"[!.]ssh", ".ssh", false},
      {"[a-c]laude", "claude", true}, {"[x", "[x", true},           {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},   {"", "", true},                 {"x", "", false},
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

}  // namespace
}  // namespace qm::decisions
