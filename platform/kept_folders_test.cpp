#include "platform/kept_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/folders.h"
#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(KeptFolders, AKeptFolderGoneIsNeverMadeAgainByTheFolderMakers) {
  qm::testing::TempDir tmp;
  const fs::path root = tmp / "Tallyfern";
  fs::create_directories(root);
  never_make_again(root);
  // While it is there, folders below it are made as ever.
  ASSERT_TRUE(make_folders(root / "Registry" / "me" / "questions"));
  EXPECT_TRUE(fs::is_directory(root / "Registry" / "me" / "questions"));
  ASSERT_TRUE(make_private_folders(root / ".tallyfern" / "claude"));

  fs::rename(root, tmp / "Tallyfern-moved");
  const auto made = make_folders(root / "Registry" / "me" / "questions");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().display(), kept_folder_gone_text(root));
  EXPECT_FALSE(make_folders(root / "."));
  const auto made_private = make_private_folders(root / ".tallyfern");
  ASSERT_FALSE(made_private);
  EXPECT_EQ(made_private.error().display(), kept_folder_gone_text(root));
  EXPECT_FALSE(fs::exists(root));
  // Folders beside it, and the moved folder, are not kept.
  EXPECT_TRUE(make_folders(tmp / "Other" / "Notes"));
  EXPECT_TRUE(make_folders(tmp / "Tallyfern-moved" / "Notes"));
}

TEST(KeptFolders, AFileInTheWayIsTheSystemsOwnFailure) {
  qm::testing::TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  const auto made = make_folders(tmp / "file" / "sub");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().os_error(), ENOTDIR);
  EXPECT_EQ(make_folders_failure_words(made.error()), "Not a directory");
  EXPECT_EQ(make_folders(tmp / "file").error().os_error(), ENOTDIR);
}

}  // namespace
}  // namespace qm::platform
