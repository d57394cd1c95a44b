#include "desktop-app/spoken/vault_reveal.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

TEST(VaultReveal, OnlyWhatLiesInsideTheVaultIsShown) {
  qm::testing::TempDir tmp;
  const fs::path vault = tmp.path() / "Vault";
  fs::create_directories(vault / "Notes");
  fs::create_directories(tmp.path() / "Vault2");
  tmp.write("Vault/Notes/a.md", "x");
  tmp.write("Vault2/b.md", "x");
  tmp.write("outside.md", "x");
  fs::create_symlink(tmp.path() / "outside.md", vault / "Notes/link.md");

  const fs::path root = fs::canonical(vault);
  EXPECT_EQ(reveal_target((vault / "Notes").string(), vault).value(), root / "Notes");
  EXPECT_EQ(reveal_target((vault / "Notes/a.md").string(), vault).value(), root / "Notes");
  EXPECT_EQ(reveal_target((vault / "Notes/../Notes/a.md").string(), vault).value(), root / "Notes");
  const std::string refused[] = {(tmp.path() / "Vault2/b.md").string(), (vault / "Notes/link.md").string(),
                                 (vault / "Notes/none.md").string(), (vault / "../outside.md").string(), ""};
  for (const auto& path : refused) {
    auto target = reveal_target(path, vault);
    ASSERT_FALSE(target) << path;
    EXPECT_EQ(target.error().display(), path + " is not inside this vault");
  }
}

}  // namespace
}  // namespace qm::desktop
