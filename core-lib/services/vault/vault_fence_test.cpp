#include "core-lib/services/vault/vault_fence.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

class VaultFenceTest : public ::testing::Test {
 protected:
  qm::testing::TempDir dir_;
  fs::path vault_ = dir_ / "vault";
  fs::path outside_ = dir_.write("outside/secret.txt", "keep me");
  fs::path note_ = dir_.write("vault/Registry/me/voice/a.md", "---\nstatus: done\n---\n");
};

TEST_F(VaultFenceTest, AdmitsPathsInsideWithLinksResolved) {
  VaultFence fence({vault_});
  EXPECT_EQ(*fence.admit(note_, FenceAct::change), note_);
  EXPECT_EQ(*fence.admit(vault_, FenceAct::change), vault_);
  // Not existing yet is fine: the part that exists is resolved.
  EXPECT_EQ(*fence.admit(vault_ / "Media/new.m4a", FenceAct::remove), vault_ / "Media/new.m4a");
  // A link from outside into the vault is admitted as its target.
  fs::create_symlink(note_, dir_ / "outside/link.md");
  EXPECT_EQ(*fence.admit(dir_ / "outside/link.md", FenceAct::change), note_);
}

TEST_F(VaultFenceTest, RefusesPathsOutsideWithTheirTexts) {
  VaultFence fence({vault_});
  EXPECT_EQ(fence.admit(outside_, FenceAct::remove).error().message(),
            "Refusing to delete " + outside_.string() + ": it lies outside the vault");
  // ".." leads out lexically too.
  const fs::path up = vault_ / "Registry/../../outside/secret.txt";
  EXPECT_EQ(fence.admit(up, FenceAct::change).error().message(),
            "Refusing to change " + up.string() + ": it lies outside the vault");
  // A link inside the vault that leads outside.
  const fs::path link = vault_ / "Media/evil.m4a";
  fs::create_directories(link.parent_path());
  fs::create_symlink(outside_, link);
  EXPECT_EQ(fence.admit(link, FenceAct::remove).error().message(),
            "Refusing to delete " + link.string() + ": it leads to " + outside_.string() + ", outside the vault");
  // A folder whose name only begins like a vault folder.
  VaultFence registry_only({vault_ / "Registry"});
  EXPECT_FALSE(registry_only.admit(dir_.write("vault/Registry2/x.md", ""), FenceAct::change));
  // No folders, or only relative ones: nothing is admitted.
  EXPECT_FALSE(VaultFence().admit(note_, FenceAct::change));
  EXPECT_FALSE(VaultFence({fs::path("vault"), fs::path()}).admit(note_, FenceAct::change));
  // A folder cut short by a NUL would be "/": it adds nothing.
  EXPECT_FALSE(VaultFence({fs::path(std::string("/\0vault", 7))}).admit(outside_, FenceAct::change));
}

// The notes of a walk: those leading outside are left out (each named in
// one warning), a Notes folder that is itself a link (a sync service's
// layout) counts as where it leads.
TEST_F(VaultFenceTest, NotesOfAWalkThatLeadOutsideAreLeftOut) {
  const fs::path synced = dir_ / "sync/Notes";
  fs::create_directories(synced);
  fs::create_directory_symlink(synced, vault_ / "Notes");
  const fs::path synced_note = dir_.write("sync/Notes/b.md", "");
  const fs::path escaped = vault_ / "Registry/me/voice/escaped.md";
  fs::create_symlink(outside_, escaped);
  const fs::path inner_link = vault_ / "Registry/me/voice/inner.md";
  fs::create_symlink(note_, inner_link);
  fs::create_directory_symlink(dir_ / "outside", vault_ / "Registry/me/away");

  models::AppConfig config;
  config.quillmoor_path = vault_.string();
  const auto fence = VaultFence::from_config(config);
  const std::vector<fs::path> walked = {note_, escaped, vault_ / "Notes/b.md", inner_link,
                                        vault_ / "Registry/me/away/c.md"};
  EXPECT_EQ(fence.notes_inside(walked, "test"), (std::vector<fs::path>{note_, vault_ / "Notes/b.md", inner_link}));
  EXPECT_TRUE(fence.admit(vault_ / "Notes/b.md", FenceAct::change));
  EXPECT_EQ(*fence.admit(vault_ / "Notes/b.md", FenceAct::change), synced_note);
}

TEST_F(VaultFenceTest, FoldersFromTheConfiguration) {
  models::AppConfig config;
  config.quillmoor_path = vault_.string();
  config.registry_path_override = (dir_ / "reg").string();
  config.media_folders = std::vector<std::string>{(dir_ / "Sound recordings").string()};
  const auto fence = VaultFence::from_config(config);
  EXPECT_TRUE(fence.admit(dir_ / "reg/x.md", FenceAct::change));
  EXPECT_TRUE(fence.admit(dir_ / "Sound recordings/a.m4a", FenceAct::remove));
  EXPECT_TRUE(fence.admit(note_, FenceAct::change));
  EXPECT_FALSE(fence.admit(outside_, FenceAct::remove));
  // Without a vault root only the absolute overrides count.
  models::AppConfig bare;
  EXPECT_FALSE(VaultFence::from_config(bare).admit(fs::current_path() / "Registry/x.md", FenceAct::change));
}

// Writes through the fence: nothing is made or changed where a link on the
// way leads out, and a link that stays inside is written through.
TEST_F(VaultFenceTest, WritesOnlyInsideAndMakesNoFolderOutside) {
  VaultFence fence({vault_});
  fs::create_directory_symlink(dir_ / "outside", vault_ / ".tmp");
  const fs::path linked_folder = vault_ / ".tmp/new/deeper/x.md";
  EXPECT_EQ(fence.write_file(linked_folder, "x").error().message(),
            "Refusing to change " + (vault_ / ".tmp/new/deeper").string() + ": it lies outside the vault");
  EXPECT_FALSE(fs::exists(dir_ / "outside/new"));
  const fs::path linked_note = vault_ / "Registry/me/evil.md";
  fs::create_symlink(outside_, linked_note);
  EXPECT_EQ(
      fence.write_file(linked_note, "x").error().message(),
      "Refusing to change " + linked_note.string() + ": it leads to " + outside_.string() + ", outside the vault");
  EXPECT_EQ(qm::testing::TempDir::read(outside_), "keep me");
  EXPECT_EQ(fence.make_folders(vault_ / ".tmp").error().message(), "Refusing to change " + (vault_ / ".tmp").string() +
                                                                       ": it leads to " + (dir_ / "outside").string() +
                                                                       ", outside the vault");

  // A file where a folder should be.
  EXPECT_EQ(fence.make_folders(note_ / "sub").error().message(),
            "could not make " + (note_ / "sub").string() + ": Not a directory");

  ASSERT_TRUE(fence.write_file(vault_ / "Notes/new/n.md", "one"));
  EXPECT_EQ(qm::testing::TempDir::read(vault_ / "Notes/new/n.md"), "one");
  const fs::path inside_link = vault_ / "Registry/me/link.md";
  fs::create_symlink(note_, inside_link);
  ASSERT_TRUE(fence.write_file(inside_link, "two"));
  EXPECT_TRUE(fs::is_symlink(inside_link));
  EXPECT_EQ(qm::testing::TempDir::read(note_), "two");
}

}  // namespace
}  // namespace qm::services
