#include "core-lib/services/vault/feature_folders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core-lib/services/vault/builtin_skills.h"
#include "core-lib/services/vault/vault_skeleton.h"
#include "base/testing/log_capture.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;
using qm::testing::TempDir;

FeatureFolderSteps no_guard() {
  return {.home_guard = [](const fs::path&) -> Result<void> { return {}; }};
}

std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string line = fs::relative(entry.path(), root).string();
    if (entry.is_regular_file()) line += " " + TempDir::read(entry.path());
    out.push_back(line);
  }
  std::ranges::sort(out);
  return out;
}

TEST(FeatureFolders, EachSwitchBringsItsFoldersAndNothingElse) {
  {
    TempDir vault;
    ASSERT_TRUE(ensure_feature_folders(vault.path().string(), {}, false, no_guard()));
    EXPECT_TRUE(fs::is_directory(vault / "Registry"));
    EXPECT_TRUE(fs::is_directory(vault / "Media"));
    EXPECT_FALSE(fs::exists(vault / "Notes"));
  }
  {
    TempDir vault;
    models::AppFeatures features;
    features.capture_time_logs = true;
    ASSERT_TRUE(ensure_feature_folders(vault.path().string(), features, false, no_guard()));
    for (const char* folder :
         {"Notes/.obsidian", "Notes/life/people", "Notes/life/places", "Notes/parsed-time-logs", "Notes/time-logs"}) {
      EXPECT_TRUE(fs::is_directory(vault / folder)) << folder;
    }
    EXPECT_FALSE(fs::exists(vault / "Notes/life/days"));
    EXPECT_FALSE(fs::exists(vault / "CLAUDE.md"));
    EXPECT_FALSE(fs::exists(vault / ".claude"));
  }
  {
    TempDir vault;
    models::AppFeatures features;
    features.generate_rollups = true;
    features.time_reporting = true;
    ASSERT_TRUE(ensure_feature_folders(vault.path().string(), features, false, no_guard()));
    EXPECT_TRUE(fs::is_directory(vault / "Notes/life/months"));
    EXPECT_TRUE(fs::is_directory(vault / "Notes/life/time-tracking-rollups"));
    EXPECT_TRUE(fs::is_regular_file(vault / "Notes/orientation-board.md"));
    EXPECT_FALSE(fs::exists(vault / "Notes/todos"));
  }
}

TEST(FeatureFolders, TheAgentFeatureWiresTheVaultOnceAndASecondRunChangesNothing) {
  TempDir vault;
  qm::testing::ScopedEnv env;
  env.unset("QUILLMOOR_APP_NAME");
  models::AppFeatures features;
  features.claude_code = true;
  bool guard_ran = false;
  FeatureFolderSteps failing_guard{.home_guard = [&](const fs::path&) -> Result<void> {
    guard_ran = true;
    return fail("no hook program");
  }};
  testing::LogCapture logs;
  ASSERT_TRUE(ensure_feature_folders(vault.path().string(), features, false, failing_guard));
  EXPECT_TRUE(guard_ran);
  EXPECT_EQ(logs.at(log::Level::error), std::vector<std::string>{"home guard: no hook program"});

  // A fresh CLAUDE.md already points at the product's skill.
  const std::string claude = TempDir::read(vault / "CLAUDE.md");
  EXPECT_NE(claude.find("read `.claude/skills/tallyfern/SKILL.md`"), std::string::npos) << claude;
  EXPECT_EQ(TempDir::read(vault / "Notes/todos/inbox.md").substr(0, 7), "# Inbox");
  // A failing guard still leaves every skill installed in the same run.
  for (const auto& skill : general_skills())
    EXPECT_TRUE(fs::exists(vault / ".claude/skills" / skill.name / "SKILL.md"));
  for (const auto& skill : growth_skills()) EXPECT_TRUE(fs::exists(vault / ".claude/skills" / skill.name / "SKILL.md"));
  EXPECT_EQ(growth_skills().size(), 15u);
  EXPECT_TRUE(fs::exists(vault / ".claude/skills/growth-sales-craft/references/records.md"));
  EXPECT_EQ(TempDir::read(vault / ".claude/skills/growth-sales-craft/references/records.md").find("{{"),
            std::string::npos);
  EXPECT_TRUE(fs::is_directory(vault / "Notes/lurewell/maps"));
  EXPECT_TRUE(fs::is_directory(vault / "Notes/lurewell/who"));
  EXPECT_TRUE(fs::exists(vault / ".claude/settings.json"));

  const auto before = tree(vault.path());
  ASSERT_TRUE(ensure_feature_folders(vault.path().string(), features, false, failing_guard));
  EXPECT_EQ(tree(vault.path()), before);
}

TEST(FeatureFolders, ClaudeMdIsRepointedOnlyWhenItNamesAnOldReference) {
  EXPECT_EQ(repoint_claude_md("read .pennyrook-reference.md and .pennyrook-reference.md\n"),
            "read .claude/skills/tallyfern/SKILL.md and .claude/skills/tallyfern/SKILL.md\n");
  EXPECT_EQ(repoint_claude_md("mine, no reference\n"), "mine, no reference\n");

  models::AppFeatures features;
  features.claude_code = true;
  for (std::string_view text :
       {std::string_view("my own words\n"), std::string_view("bad \xff .hearthly-reference.md")}) {
    TempDir vault;
    vault.write("CLAUDE.md", text);
    testing::LogCapture logs;
    ASSERT_TRUE(ensure_feature_folders(vault.path().string(), features, false, no_guard()));
    EXPECT_EQ(TempDir::read(vault / "CLAUDE.md"), text);
    for (const std::string& line : logs.at(log::Level::info)) EXPECT_FALSE(line.starts_with("Repointed")) << line;
  }
}

TEST(FeatureFolders, SupersededSkillsGoOnlyWhenTheSystemPutThemThere) {
  TempDir vault;
  vault.write(".claude/skills/map-scan/SKILL.md", "---\nname: map-scan\nsource: corvel-works/lurewell@0.0.9\n---\n");
  vault.write(".claude/skills/map-find/SKILL.md", "---\nname: map-find\n---\nmy own\n");
  vault.write(".claude/skills/growth-laws/SKILL.md", "---\nname: growth-laws\nsource: me\n---\nmy rules\n");
  ASSERT_TRUE(install_growth_skills(vault.path()));
  EXPECT_FALSE(fs::exists(vault / ".claude/skills/map-scan"));
  EXPECT_TRUE(fs::exists(vault / ".claude/skills/map-find/SKILL.md"));
  EXPECT_EQ(TempDir::read(vault / ".claude/skills/growth-laws/SKILL.md"),
            "---\nname: growth-laws\nsource: me\n---\nmy rules\n");
}

TEST(FeatureFolders, ADanglingMobileSyncLinkBecomesARegularNotesFolder) {
  TempDir vault;
  fs::create_symlink(vault / "gone", vault / "Notes");
  EXPECT_TRUE(notes_folder_is_symlink(vault.path().string()));
  models::AppFeatures features;
  features.capture_time_logs = true;
  testing::LogCapture logs;
  ASSERT_TRUE(ensure_feature_folders(vault.path().string(), features, true, no_guard()));
  EXPECT_FALSE(fs::exists(vault / "gone"));
  EXPECT_TRUE(fs::is_directory(vault / "Notes/life/days"));
  EXPECT_FALSE(notes_folder_is_symlink(vault.path().string()));
  EXPECT_EQ(
      logs.at(log::Level::warn),
      std::vector<std::string>{"Mobile sync symlinks not supported on this platform, creating regular Notes folder"});
}

}  // namespace
}  // namespace qm::services
