#include "core-lib/services/demo_dataset/dataset_manifest.h"

#include <gtest/gtest.h>

#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "base/secure_url.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::demo {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(DemoManifest, FixtureLinesAreTrimmedPathsInOrderWithDigestsSplitOff) {
  const std::string hash(64, 'a');
  const std::string text =
      "# comment\r\n\r\n  a/b.md  \r\n\t#x\nc.md 12 " + std::string(64, 'A') + "\n../outside\nd e.md\nlast";
  EXPECT_EQ(fixture_manifest_lines(text), (Strings{"a/b.md", "c.md", "../outside", "d e.md", "last"}));
  const auto files = fixture_manifest_files(text);
  ASSERT_EQ(files.size(), 5u);
  EXPECT_FALSE(files[0].digest);
  EXPECT_EQ(files[1].digest, (FileDigest{12, hash}));  // upper-case hexadecimal is read as lower case
  EXPECT_FALSE(files[3].digest);                       // "e.md" is no digest
  EXPECT_TRUE(fixture_manifest_lines("").empty());
}

TEST(DemoManifest, HouseholdLinesMustLieInsideTheFixture) {
  EXPECT_EQ(household_manifest_paths("fixtures/pennyrook/demo-vault/a.md\nfixtures/pennyrook/demo-vault/x/b.md\n"),
            (Strings{"fixtures/pennyrook/demo-vault/a.md", "fixtures/pennyrook/demo-vault/x/b.md"}));
  EXPECT_EQ(household_manifest_paths("# only a comment\n\n").error().display(),
            "the household's manifest lists no files");
  for (std::string line : {"fixtures/pennyrook/demo-vault/../../etc/passwd", "fixtures/pennyrook/demo-vault/",
                           "fixtures/pennyrook/demo-vaultx/a.md", "fixtures/pennyrook/demo-vault", "other/a.md",
                           "fixtures/pennyrook/demo-vault//a.md"}) {
    auto r = household_manifest_paths("fixtures/pennyrook/demo-vault/ok.md\n" + line + "\n");
    ASSERT_FALSE(r) << line;
    EXPECT_EQ(r.error().display(),
              "the household's manifest lists " + line + ", which is outside fixtures/pennyrook/demo-vault");
  }
}

TEST(DemoManifest, AudioAndPhotoManifests) {
  EXPECT_EQ(audio_manifest_files("items:\n- file:\n  - file:  memo-01  \n- File: no\n-  file: no\n- file:memo-02"),
            (Strings{"memo-01", "memo-02"}));
  const std::string photos =
      "era: orphan\n- file: first\n- file: second\n  era: 2019-summer\n- file: IMG_2\n  era:\n- file: dropped\n";
  EXPECT_EQ(photo_manifest_entries(photos),
            (std::vector<PhotoManifestEntry>{{"second", "2019-summer"}, {"IMG_2", ""}}));
}

TEST(DemoManifest, RelativePathRule) {
  for (std::string_view bad : {"", "/a", "a\\b", "c:/a", "a//b", "a/", "./a", "a/./b", "a/../b", ".."})
    EXPECT_FALSE(is_dataset_relative_path(bad)) << bad;
  EXPECT_FALSE(is_dataset_relative_path(std::string_view("a\0b", 3)));
  for (std::string_view good : {"a/b", ".hidden", "a/.b/c.md", "x"})
    EXPECT_TRUE(is_dataset_relative_path(good)) << good;
}

TEST(DemoManifest, HouseholdCacheIsCurrentOnlyWithManifestAndVersionOne) {
  struct Case {
    const char* marker;
    bool manifest;
    bool current;
  };
  for (const Case& c : {Case{"1", true, true}, Case{"1\n", true, true}, Case{" 1 \r\n", true, true},
                        Case{"01", true, false}, Case{"1.0", true, false}, Case{"2", true, false},
                        Case{"\xff", true, false}, Case{nullptr, true, false}, Case{"1", false, false}}) {
    qm::testing::TempDir dir;
    if (c.marker) dir.write(".dataset-version", c.marker);
    if (c.manifest) dir.write("fixtures/pennyrook/demo-vault/MANIFEST.txt", "x\n");
    EXPECT_EQ(household_cache_is_current(dir.path()), c.current) << (c.marker ? c.marker : "(none)");
  }
  qm::testing::TempDir dir;
  dir.write(".dataset-version", "1");
  fs::create_directories(dir / "fixtures/pennyrook/demo-vault/MANIFEST.txt");  // a folder, not a file
  EXPECT_FALSE(household_cache_is_current(dir.path()));
  EXPECT_FALSE(household_cache_is_current(dir / "missing"));
}

TEST(DemoCache, ListingAndRetiredFiles) {
  qm::testing::TempDir dir;
  dir.write("a.txt", "");
  dir.write("sub/b.jpg", "");
  fs::create_directories(dir / "empty");
  fs::create_directory_symlink("/etc", dir / "link");  // listed as itself, never walked
  Strings listed = list_files_relative(dir.path());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Strings{"a.txt", "link", "sub/b.jpg"}));
  EXPECT_TRUE(list_files_relative(dir / "empty").empty());
  EXPECT_TRUE(list_files_relative(dir / "missing").empty());

  EXPECT_EQ(files_not_in_manifest({"c", "b", "a", "B"}, {"b"}), (Strings{"B", "a", "c"}));
  EXPECT_EQ(
      retired_photo_files({"2019/y.jpg", "2019/x.jpg", "2019/y.JPG", "notes.txt", "2019/z.jpeg"}, {{"x", "2019"}}),
      (Strings{"2019/y.jpg"}));
  EXPECT_EQ(photo_library_file({"IMG_0001", "2019-summer"}), "2019-summer/IMG_0001.jpg");
  EXPECT_FALSE(keep_cached_dataset_file("PHOTO.JPG", false));
  EXPECT_TRUE(keep_cached_dataset_file("PHOTO.JPG", true));
  EXPECT_FALSE(keep_cached_dataset_file("MANIFEST.txt", true));
  EXPECT_EQ(dataset_relative_name("fixtures/fennickai/period-close", "2025-01/notes/a.md"),
            "fixtures/fennickai/period-close/2025-01/notes/a.md");
}

TEST(DemoAddresses, EncodingHostsAndManifests) {
  qm::testing::ScopedEnv env;
  env.unset(std::string(kDatasetRawUrlVariable));
  env.unset(std::string(kDatasetMediaUrlVariable));
  EXPECT_EQ(encode_dataset_path("a b/c+d/caf\xc3\xa9~x//y/"), "a%20b/c%2Bd/caf%C3%A9~x//y/");
  const std::string raw = dataset_raw_url("p/q r.md");
  EXPECT_EQ(raw, "https://raw.githubusercontent.com/quillmoor-ai/demo-identities/main/p/q%20r.md");
  EXPECT_EQ(dataset_media_url("p/q r.md"),
            "https://media.githubusercontent.com/media/quillmoor-ai/demo-identities/main/p/q%20r.md");
  EXPECT_TRUE(household_manifest_url().ends_with(
      "/quillmoor-ai/demo-identities/main/fixtures/pennyrook/demo-vault/MANIFEST.txt"));
  EXPECT_TRUE(books_manifest_url().ends_with("/main/fixtures/fennickai/period-close/MANIFEST.txt"));
  EXPECT_TRUE(audio_manifest_url("sam-wendell").ends_with("/main/generate/audio/manifests/sam-wendell.yaml"));
  EXPECT_TRUE(photo_manifest_url("sam wendell").ends_with("/main/generate/photos/manifests/sam%20wendell.yaml"));

  env.set(std::string(kDatasetRawUrlVariable), "http://127.0.0.1:9/");
  EXPECT_EQ(dataset_raw_url("a"), "http://127.0.0.1:9/quillmoor-ai/demo-identities/main/a");

  for (std::string_view media : {"x.JPG", "a/b.png", ".png", "c.m4a"})
    EXPECT_TRUE(is_dataset_media_file(media)) << media;
  for (std::string_view plain : {"x.jpeg", "c.m4a.txt", "png", "a.md", ""})
    EXPECT_FALSE(is_dataset_media_file(plain)) << plain;
}

TEST(DemoAddresses, OnlyHttpsOrLoopbackHttpMayBeFetched) {
  for (std::string_view ok : {"https://raw.example/a", "HTTPS://x", "http://127.0.0.1", "http://127.0.0.1:8080/a",
                              "http://localhost/a", "http://[::1]:1"})
    EXPECT_TRUE(base::is_https_or_loopback_http(ok)) << ok;
  for (std::string_view bad :
       {"http://raw.example/a", "http://127.0.0.1.evil.example/", "http://127.0.0.1:80@evil.example/",
        "http://localhost:@evil.example", "ftp://127.0.0.1/", "file:///etc/passwd", "https://", ""})
    EXPECT_FALSE(base::is_https_or_loopback_http(bad)) << bad;
  EXPECT_EQ(check_dataset_url("http://raw.example/a").error().display(),
            "the demo dataset address must be https (plain http only on this machine): http://raw.example/a");
}

}  // namespace
}  // namespace qm::services::demo
