#include "core-lib/vault/tool_entries.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace qm::vault {
namespace {
namespace fs = std::filesystem;

// A folder is a repository when git would take it for one, whatever its
// name; a name that only looks like one is not.
TEST(ToolEntries, AFolderIsARepositoryByItsShape) {
  qm::testing::TempDir tmp;
  struct Case {
    std::string name;
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> files;
    std::string link_head;  // HEAD as a link to this
    bool repository;
  };
  const std::string hex(40, 'a');
  const std::vector<Case> cases = {
      {"bare", {"objects", "refs"}, {{"HEAD", "ref: refs/heads/main\n"}, {"config", "[core]\n"}}, "", true},
      {"by-id", {"objects", "refs"}, {{"HEAD", hex + "\n"}}, "", true},
      {"spaced", {"objects", "refs"}, {{"HEAD", "ref:\trefs/heads/x"}}, "", true},
      {"linked-head", {"objects", "refs"}, {}, "refs/heads/main", true},
      {"worktree-admin", {}, {{"commondir", "../..\n"}}, "", true},
      {"gitdir-file", {}, {{"gitdir", "/x/.git\n"}}, "", true},
      {"no-refs", {"objects"}, {{"HEAD", "ref: refs/heads/main\n"}}, "", false},
      {"no-objects", {"refs"}, {{"HEAD", "ref: refs/heads/main\n"}}, "", false},
      {"head-is-prose", {"objects", "refs"}, {{"HEAD", "# Head of the project\n"}}, "", false},
      {"empty-head", {"objects", "refs"}, {{"HEAD", ""}}, "", false},
      {"head-links-elsewhere", {"objects", "refs"}, {}, "/etc/passwd", false},
      {"plain-notes", {"refs"}, {{"note.md", "x"}}, "", false},
  };
  for (const Case& c : cases) {
    const fs::path folder = tmp.path() / c.name;
    fs::create_directories(folder);
    for (const auto& f : c.folders) fs::create_directories(folder / f);
    for (const auto& [file, text] : c.files) std::ofstream(folder / file) << text;
    if (!c.link_head.empty()) fs::create_symlink(c.link_head, folder / "HEAD");
    EXPECT_EQ(is_repository_folder(folder), c.repository) << c.name;
    EXPECT_EQ(tool_entry_kind(folder, "Notes/" + c.name, false) == ToolEntry::runs, c.repository) << c.name;
  }
  // A link to a repository is not one itself: links are never followed.
  fs::create_directory_symlink(tmp.path() / "bare", tmp.path() / "link");
  EXPECT_FALSE(is_repository_folder(tmp.path() / "link"));
}

TEST(ToolEntries, NamesEveryKindAndOnlyThem) {
  const std::pair<std::string_view, ToolEntry> cases[] = {
      {"Notes/proj/.git", ToolEntry::runs},
      {"Notes/a/.gitmodules", ToolEntry::runs},
      {"Notes/a/.envrc", ToolEntry::runs},
      {"Registry/x/.vscode", ToolEntry::runs},
      {"Notes/.idea", ToolEntry::runs},
      {"Notes/a/.obsidian", ToolEntry::runs},
      {".tmp/x/.git", ToolEntry::runs},
      {"Notes/a/node_modules/.bin", ToolEntry::project_bin},
      {"Notes/.bin", ToolEntry::none},
      {"Notes/a/.gitignore", ToolEntry::none},
      {"Notes/a/.envrc.bak", ToolEntry::none},
      {"Notes/a/node_modules", ToolEntry::none},
      // Inside a package folder they are npm's, swept when the round ends.
      {".tmp/app/node_modules/pkg/.vscode", ToolEntry::project_bin},
      {".tmp/node_modules/@scope/pkg/.git", ToolEntry::project_bin},
      {"node_modules/pkg/.idea", ToolEntry::project_bin},
      {".tmp/node_modules_x/.git", ToolEntry::runs},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(tool_entry_kind_by_name(path, false), want) << path;
  EXPECT_EQ(tool_entry_kind_by_name("Notes/.obsidian", true), ToolEntry::none);  // each note folder's own
  EXPECT_EQ(tool_entry_kind_by_name("Notes/.git", true), ToolEntry::runs);
}

}  // namespace
}  // namespace qm::vault
