#include "decisions/maps/map_facts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/testing/temp_dir.h"

namespace qm::decisions::maps {
namespace {

TEST(MapFacts, FirstScan) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"---\nfirst_scan: \"done 2025-04-01\"\n---\n", "2025-04-01"},
      {"---\nfirst_scan: done 2025-13-45\n---\n", "2025-13-45"},
      {"---\nfirst_scan: done\n---\n", std::nullopt},
      {"---\nfirst_scan: started\n---\n", std::nullopt},
      {"---\n  first_scan: done 2025-04-01\n---\n", std::nullopt},
      {"---\nname: x\n---\nfirst_scan: done 2025-04-01\n", std::nullopt},
      {"first_scan: done 2025-04-01\n", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(first_scan_done_on(text), want) << text;
}

TEST(MapFacts, SharedFolders) {
  EXPECT_EQ(map_shared_folders("---\nshared: [~/Work/Shop (the team drive), repo-x]\n---\n"),
            (std::vector<std::string>{"~/Work/Shop", "repo-x"}));
  const VaultFileSet files{
      {"Notes/lurewell/maps/b/map.md", "---\nrecord: map\nname: Bee\n---\n"},
      {"Notes/lurewell/maps/a/map.md", "---\nrecord: map\nname: Ay\nshared: [~/Work/Ay, \"repo a\"]\n---\n"},
      {"Notes/lurewell/maps/c/map.md", "---\nrecord: map\nname: Cee\nshared: none\n---\n"},
  };
  const std::string text = shared_folders_text(files);
  EXPECT_TRUE(
      text.starts_with("**Where the team keeps its work** (`shared:` in each `map.md`):\n- Ay: ~/Work/Ay, repo a\n"
                       "- Bee: not in `map.md` yet. If the person's note"))
      << text;
  EXPECT_NE(text.find("\n- Cee: none, so the team's work stays in the vault\n\nKeep the team's work there: "),
            std::string::npos);
  EXPECT_EQ(shared_folders_text({}), "");
  EXPECT_EQ(first_scan_not_ended_text({"shop", "cafe"}, false)->substr(0, 48),
            "Not ended: the first scan of `shop`, `cafe` is n");
  EXPECT_FALSE(first_scan_not_ended_text({"shop"}, true));
  EXPECT_FALSE(is_growth_word("Growth"));
  EXPECT_FALSE(is_growth_word(" growth"));
  EXPECT_TRUE(is_growth_word("growth"));
}

TEST(MapFacts, AMapNeverOpensTheRootHomeOrGuardedFolders) {
  const std::vector<GuardedFolder> guards{{"/home/ann/.ssh", "keys"}, {"/home/ann/Documents", "personal"}};
  const std::vector<std::string> asked{"/",
                                       "~",
                                       "/home/ann/",
                                       "/home/ann/Documents/Shop",
                                       "/home",
                                       "~/Work/Shop",
                                       "/home/ann/Work/../.ssh",
                                       "Shop/drafts",
                                       "../outside",
                                       "/srv/shared"};
  EXPECT_EQ(openable_shared_folders(asked, "/home/ann", guards),
            (std::vector<std::string>{"~/Work/Shop", "Shop/drafts", "/srv/shared"}));
}

// Shared folders compared as the file system resolves them: links followed,
// ".." and trailing slashes removed, and a link inside a shared folder that
// leads into a closed folder closing that shared folder.
TEST(MapFacts, SharedFoldersAreComparedThroughLinks) {
  namespace fs = std::filesystem;
  qm::testing::TempDir tmp;
  const fs::path root = fs::canonical(tmp.path());
  const fs::path home = root / "home";
  for (const char* dir :
       {"home/.ssh", "home/Documents", "home/Work/Shop", "srv/team/notes", "srv/leaky/deep", "srv/fine", "srv/other"}) {
    fs::create_directories(root / dir);
  }
  fs::create_directory_symlink(home / "Documents", root / "srv" / "docs-link");
  fs::create_directory_symlink(home / ".ssh", root / "srv" / "leaky" / "deep" / "keys");
  fs::create_directory_symlink(home, root / "srv" / "fine" / "home-link");
  fs::create_directory_symlink(root / "srv" / "other", root / "srv" / "team" / "other-link");
  const std::vector<GuardedFolder> guards = never_read_guards(home.string(), GuardPlatform::linux, {});

  const std::string srv = (root / "srv").string();
  const std::vector<std::string> asked{srv + "/team/",         srv + "/docs-link",
                                       srv + "/leaky",         srv + "/fine",
                                       srv + "/team/../leaky", home.string() + "/Work/Shop/",
                                       home.string() + "/./",  "",
                                       "~/Work/Shop"};
  EXPECT_EQ(openable_shared_folders(asked, home.string(), guards),
            (std::vector<std::string>{srv + "/team/", home.string() + "/Work/Shop/", "~/Work/Shop"}));
}

}  // namespace
}  // namespace qm::decisions::maps
