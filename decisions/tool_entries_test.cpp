#include "decisions/tool_entries.h"

#include <gtest/gtest.h>

namespace qm::vault {
namespace {

// A repository is known by the names git needs, HEAD and .git, in any
// letter case and wherever they lie; the other tools' names keep their
// rules; names that only look like them are none.
TEST(ToolEntries, NamesEveryKindAndOnlyThem) {
  const std::pair<std::string_view, ToolEntry> cases[] = {
      {"Notes/proj/.git", ToolEntry::runs},
      {"Notes/proj/.GIT", ToolEntry::runs},
      {"Notes/proj/.Git.", ToolEntry::runs},  // what Windows names .git
      {"Notes/HEAD", ToolEntry::runs},
      {"Notes/bare/head", ToolEntry::runs},
      {"Notes/bare/Head ", ToolEntry::runs},
      {"Notes/a/.gitmodules", ToolEntry::runs},
      {"Notes/a/.envrc", ToolEntry::runs},
      {"Notes/a/.ENVRC", ToolEntry::runs},
      {"Registry/x/.vscode", ToolEntry::runs},
      {"Notes/.idea", ToolEntry::runs},
      {"Notes/a/.obsidian", ToolEntry::runs},
      {".tmp/x/.git", ToolEntry::runs},
      {"Notes/a/node_modules/.bin", ToolEntry::project_bin},
      {"Notes/.bin", ToolEntry::none},
      // Git's rules below the vault's folders steer its commits; the
      // vault's own, a package's and one outside the vault do not.
      {"Notes/a/.gitignore", ToolEntry::git_rules},
      {"Notes/x/.gitattributes", ToolEntry::git_rules},
      {"Registry/.GitIgnore", ToolEntry::git_rules},
      {"Media/.gitattributes. ", ToolEntry::git_rules},
      {".tmp/x/.gitignore", ToolEntry::none},
      {".TMP/venv/.gitignore", ToolEntry::none},
      {"Notes/proj/.pytest_cache/.gitignore", ToolEntry::none},
      {"Registry/.mypy_cache/.gitignore", ToolEntry::none},
      {"Notes/.tmp/.gitignore", ToolEntry::git_rules},
      {".gitignore", ToolEntry::none},
      {".gitattributes", ToolEntry::none},
      {"Notes/a/node_modules/pkg/.gitattributes", ToolEntry::none},
      {"/home/ada/.config/Tallyfern/logs/r/.gitignore", ToolEntry::none},
      {"Notes/a/.gitignore.bak", ToolEntry::none},
      {"Notes/a/gitignore", ToolEntry::none},
      {"Notes/a/.envrc.bak", ToolEntry::none},
      {"Notes/a/node_modules", ToolEntry::none},
      {"Notes/a/HEAD.md", ToolEntry::none},
      {"Notes/a/HEADS", ToolEntry::none},
      {"Notes/a/git", ToolEntry::none},
      {"Notes/a/objects", ToolEntry::none},
      {"Notes/a/refs", ToolEntry::none},
      {"Notes/a/commondir", ToolEntry::none},
      {"Notes/a/.git-old", ToolEntry::none},
      // Inside a package folder an editor's settings are npm's, swept when
      // the round ends; a repository there is one as anywhere.
      {".tmp/app/node_modules/pkg/.vscode", ToolEntry::project_bin},
      {"node_modules/pkg/.idea", ToolEntry::project_bin},
      {".tmp/node_modules/@scope/pkg/.git", ToolEntry::runs},
      {".tmp/node_modules/pkg/HEAD", ToolEntry::runs},
      {".tmp/node_modules_x/.vscode", ToolEntry::runs},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(tool_entry_kind(path, false), want) << path;
  EXPECT_EQ(tool_entry_kind("Notes/.obsidian", true), ToolEntry::none);  // each note folder's own
  EXPECT_EQ(tool_entry_kind("Notes/.git", true), ToolEntry::runs);
  EXPECT_EQ(tool_entry_kind("Notes/HEAD", true), ToolEntry::runs);
  // A folder named HEAD is none of git's; a .git folder and a HEAD file are.
  EXPECT_EQ(tool_entry_kind("Notes/anatomy/head", false, true), ToolEntry::none);
  EXPECT_EQ(tool_entry_kind("Notes/Head", true, true), ToolEntry::none);
  EXPECT_EQ(tool_entry_kind("Notes/a/HEAD", false, false), ToolEntry::runs);
  EXPECT_EQ(tool_entry_kind("Notes/a/.GIT", false, true), ToolEntry::runs);
  EXPECT_EQ(tool_entry_kind("Notes/a/.git", false, false), ToolEntry::runs);
  EXPECT_EQ(tool_entry_kind("Notes/.gitignore", true, false), ToolEntry::git_rules);
  EXPECT_EQ(tool_entry_kind("Notes/a/.gitattributes", false, true), ToolEntry::none);
  EXPECT_TRUE(names_git_entry("hEaD"));
  EXPECT_FALSE(names_git_entry(".gitmodules"));
}

}  // namespace
}  // namespace qm::vault
