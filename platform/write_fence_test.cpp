#include "platform/write_fence.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/kept_folders.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A vault whose questions folder an agent swapped for a link to a folder of
// the person's, and one folder linked to another place inside the vault.
class WriteFence : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(vault_ / "Registry" / "me");
    fs::create_directories(vault_ / "Notes" / "kept");
    fs::create_directories(person_);
    fs::create_symlink(person_, vault_ / "Registry" / "me" / "questions");
    fs::create_symlink(vault_ / "Notes" / "kept", vault_ / "Registry" / "me" / "linked-inside");
    std::ofstream(vault_ / "Notes" / "note.md") << "note";
    fence_writes({vault_}, {vault_});
  }
  void TearDown() override { fence_writes({}, {}); }

  std::vector<std::string> person_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(person_)) names.push_back(e.path().filename().string());
    return names;
  }

  qm::testing::TempDir tmp_;
  const fs::path vault_ = tmp_ / "Tallyfern";
  const fs::path person_ = tmp_ / "dot-ssh";
};

TEST_F(WriteFence, NoWriterMakesAnEntryThroughALinkLeadingOutOfTheVault) {
  const fs::path out = vault_ / "Registry" / "me" / "questions";
  const fs::path note = vault_ / "Notes" / "note.md";
  const std::vector<std::pair<std::string, std::function<bool()>>> writers = {
      {"write_file_synced", [&] { return write_file_synced(out / "a.md", "x").has_value(); }},
      {"write_new_file_synced", [&] { return write_new_file_synced(out / "b.md", "x").has_value(); }},
      {"write_new_file_open", [&] { return write_new_file_open(out / "c.md", "x").has_value(); }},
      {"write_new_private_file", [&] { return write_new_private_file(out / "d.md", "x").has_value(); }},
      {"copy_to_new_file", [&] { return copy_to_new_file(note, out / "e.md").has_value(); }},
      {"append", [&] { return AppendFile::open(out / "f.log").has_value(); }},
      {"rename_path", [&] { return rename_path(note, out / "g.md").has_value(); }},
      {"rename_no_replace", [&] { return rename_no_replace(note, out / "h.md").has_value(); }},
      {"rename_emptying_replaced", [&] { return rename_emptying_replaced(note, out / "i.md").has_value(); }},
      {"make_folders", [&] { return make_folders(out / "j" / "k").has_value(); }},
      {"make_private_folders", [&] { return make_private_folders(out / "l").has_value(); }},
      {"open folder", [&] { return OpenFolder::open(out).has_value(); }},
      {"remove_entry", [&] { return remove_entry(out / "kept.md").has_value(); }},
  };
  std::ofstream(person_ / "kept.md") << "the person's";
  for (const auto& [name, write] : writers) EXPECT_FALSE(write()) << name;
  EXPECT_EQ(person_files(), std::vector<std::string>{"kept.md"});
  EXPECT_TRUE(fs::exists(note));

  const auto refused = write_new_file_synced(out / "b.md", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), leads_out_of_fence_text(out, fs::canonical(person_)));

  // A link to a place this process cannot see (as inside a round's
  // sandbox) is said as a link, not as a folder that exists.
  const fs::path nowhere = vault_ / "Registry" / "me" / "nowhere";
  fs::create_symlink(tmp_ / "not-here", nowhere);
  const auto dangling = make_folders(nowhere / "x");
  ASSERT_FALSE(dangling);
  EXPECT_EQ(dangling.error().display(), leads_out_of_fence_text(nowhere, tmp_ / "not-here"));
  EXPECT_FALSE(fs::exists(tmp_ / "not-here"));
}

TEST_F(WriteFence, LinksInsideTheVaultAndPathsOutsideItAreWrittenAsBefore) {
  const fs::path inside = vault_ / "Registry" / "me" / "linked-inside";
  ASSERT_TRUE(write_new_file_synced(inside / "a.md", "x"));
  EXPECT_TRUE(fs::exists(vault_ / "Notes" / "kept" / "a.md"));
  ASSERT_TRUE(make_folders(inside / "deeper" / "still"));
  EXPECT_TRUE(fs::is_directory(vault_ / "Notes" / "kept" / "deeper" / "still"));
  ASSERT_TRUE(rename_path(vault_ / "Notes" / "note.md", inside / "moved.md"));
  ASSERT_TRUE(make_folders(vault_ / "Registry" / "you" / "questions"));
  // Nothing there is no failure, as before, also where no folder is.
  EXPECT_TRUE(empty_and_remove(vault_ / "Registry" / "nobody" / "questions" / "x.md"));
  EXPECT_FALSE(empty_and_remove(vault_ / "Registry" / "me" / "questions" / "x.md"));
  ASSERT_TRUE(write_new_file_synced(inside / "gone.md", "x"));
  EXPECT_TRUE(remove_entry(inside / "gone.md"));
  EXPECT_FALSE(fs::exists(vault_ / "Notes" / "kept" / "gone.md"));
  EXPECT_TRUE(remove_entry(vault_ / "Registry" / "nobody" / "x.md"));
  // Not watched: the person's own folders are written as ever.
  ASSERT_TRUE(write_new_file_synced(person_ / "mine.txt", "x"));
  EXPECT_FALSE(write_fence_watches(person_ / "mine.txt"));
  EXPECT_TRUE(write_fence_watches(vault_ / "Notes" / ".." / "Registry" / "x.md"));
  EXPECT_FALSE(write_fence_watches(tmp_ / "Tallyfern-2" / "x.md"));
  // Lifted, the link is followed again.
  fence_writes({}, {});
  EXPECT_TRUE(write_new_file_synced(vault_ / "Registry" / "me" / "questions" / "b.md", "x"));
}

}  // namespace
}  // namespace qm::platform
