#include "core-lib/services/photos/photo_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

namespace qm::photos {
namespace {
namespace fs = std::filesystem;

TEST(PhotoAccess, UnsupportedViewIsTheSameWithOrWithoutData) {
  const std::string line =
      R"({"status":"unsupported_on_linux","granted":false,"photo_count":null,"error":"no photo library on this platform"})";
  EXPECT_EQ(codec::to_json_text(photo_library_unsupported(false)), line);
  EXPECT_EQ(codec::to_json_text(photo_library_unsupported(true)), line);
}

TEST(PhotoAccess, HelperOutputIsReadFromItsFirstObjectLine) {
  auto view = read_probe_output("warning: slow disk\r\n  {\"status\":\"authorized\",\"granted\":true}\n{\"x\":1}\n");
  ASSERT_TRUE(view) << view.error().display();
  EXPECT_TRUE(view->granted);
  EXPECT_EQ(view->photo_count, std::nullopt);

  auto missing = read_probe_output("{\"status\":\"denied\"}\n");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("helper JSON: ")) << missing.error().display();
  EXPECT_NE(missing.error().display().find("granted"), std::string::npos);
  EXPECT_TRUE(missing.error().display().ends_with(" \u2014 line was {\"status\":\"denied\"}"));
  EXPECT_EQ(read_probe_output("  nothing here \n").error().display(), "helper printed no JSON object: nothing here");
}

TEST(PhotoAccess, HelperProcessFailuresAreTexts) {
  qm::testing::TempDir dir;
  const fs::path failing = dir.write("failing", "#!/bin/sh\necho \"$@\" >&2\nexit 3\n");
  fs::permissions(failing, fs::perms::owner_all);
  auto failed = run_photos_probe(true, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "helper exited exit status: 3: photos-probe --with-data");
  auto missing = run_photos_probe(false, dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().display().starts_with("spawn " + (dir / "none").string() + ": "));
}

}  // namespace
}  // namespace qm::photos
