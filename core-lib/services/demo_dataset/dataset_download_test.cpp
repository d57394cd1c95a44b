#include "core-lib/services/demo_dataset/dataset_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "core-lib/services/demo_dataset/dataset_addresses.h"
#include "base/testing/http_test_server.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services::demo {
namespace {

namespace fs = std::filesystem;
using qm::testing::HttpTestServer;
using qm::testing::Reply;
using qm::testing::TempDir;

constexpr std::string_view kRepo = "/quillmoor-ai/demo-identities/main/";
const std::string kFixture = std::string(kHouseholdFixture) + "/";

// A loopback stand-in of both dataset hosts serving `files` (dataset path to
// bytes); `special` replaces the reply for one dataset path.
class DatasetServer {
 public:
  DatasetServer() : server_([this](const qm::testing::TestRequest& r) { return answer(r); }) {
    env_.set(std::string(kDatasetRawUrlVariable), server_.url(""));
    env_.set(std::string(kDatasetMediaUrlVariable), server_.url("/"));
  }

  void put(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
  }
  void special(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    special_[path] = std::move(reply);
  }
  // The manifest line of a served file, with its true size and hash.
  std::string line(const std::string& path) {
    std::lock_guard lock(mutex_);
    const std::string& bytes = files_.at(path);
    return path + " " + std::to_string(bytes.size()) + " " + platform::sha256_hex(bytes) + "\n";
  }
  // The dataset paths asked for, each with "raw:" or "media:" before it.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) {
      if (r.target.starts_with("/media" + std::string(kRepo)))
        out.push_back("media:" + r.target.substr(6 + kRepo.size()));
      else if (r.target.starts_with(std::string(kRepo)))
        out.push_back("raw:" + r.target.substr(kRepo.size()));
      else
        out.push_back("other:" + r.target);
    }
    return out;
  }

 private:
  Reply answer(const qm::testing::TestRequest& r) {
    std::string path = r.target;
    if (path.starts_with("/media")) path = path.substr(6);
    if (!path.starts_with(std::string(kRepo))) return Reply::make(404, {}, "");
    path = path.substr(kRepo.size());
    std::lock_guard lock(mutex_);
    if (auto s = special_.find(path); s != special_.end()) return s->second;
    if (auto f = files_.find(path); f != files_.end()) return Reply::make(200, {}, f->second);
    return Reply::make(404, {}, "");
  }

  qm::testing::ScopedEnv env_;
  std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, Reply> special_;
  HttpTestServer server_;
};

base::HttpClient client() {
  return base::HttpClient({.connect_timeout = std::chrono::seconds(30), .timeout = std::chrono::seconds(60)});
}

std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out = list_files_relative(root);
  std::sort(out.begin(), out.end());
  return out;
}

// A household fixture of three files, a note, a picture and a recording.
class HouseholdDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.put(kFixture + "README.md", "# The household\n");
    server.put(kFixture + "Notes/money/reports/2025-09.md", "report\n");
    server.put(kFixture + "photos/front.JPG", std::string(3000, 'p'));
    manifest = "# household\n" + server.line(kFixture + "README.md") +
               server.line(kFixture + "Notes/money/reports/2025-09.md") + server.line(kFixture + "photos/front.JPG");
    server.put(kFixture + "MANIFEST.txt", manifest);
  }
  fs::path cache() const { return dir / "DemoCache/wendell-osei"; }

  DatasetServer server;
  TempDir dir;
  std::string manifest;
};

TEST_F(HouseholdDownloadTest, AGoodDownloadFillsTheCacheAndASecondRunDownloadsNothing) {
  auto first = refresh_household_cache(client(), cache());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, (HouseholdFetch{.from_cache = false, .files = {3, 0}, .removed = 0}));
  EXPECT_EQ(TempDir::read(cache() / kFixture / "photos/front.JPG"), std::string(3000, 'p'));
  EXPECT_EQ(TempDir::read(cache() / kFixture / "MANIFEST.txt"), manifest);
  EXPECT_EQ(TempDir::read(cache() / ".dataset-version"), "1");
  EXPECT_TRUE(household_cache_is_current(cache()));
  auto asked = server.asked();
  std::sort(asked.begin() + 1, asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"raw:" + kFixture + "MANIFEST.txt",
                                             "media:" + kFixture + "photos/front.JPG",  // media from the media host
                                             "raw:" + kFixture + "Notes/money/reports/2025-09.md",
                                             "raw:" + kFixture + "README.md"}));

  // A file the dataset no longer lists, and a ".part" left by a stopped run.
  std::ofstream(cache() / kFixture / "retired.md") << "old";
  std::ofstream(cache() / kFixture / "README.md.part") << "half";
  auto second = refresh_household_cache(client(), cache());
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, (HouseholdFetch{.from_cache = false, .files = {0, 3}, .removed = 2}));
  EXPECT_EQ(server.asked().size(), 5u);  // only the manifest again
  EXPECT_EQ(files_below(cache() / kFixture), (std::vector<std::string>{"MANIFEST.txt", "Notes/money/reports/2025-09.md",
                                                                       "README.md", "photos/front.JPG"}));

  // A cached file changed by hand is fetched again.
  std::ofstream(cache() / kFixture / "README.md") << "# The househole\n";
  auto third = refresh_household_cache(client(), cache());
  ASSERT_TRUE(third);
  EXPECT_EQ(third->files, (FetchSummary{1, 2}));
  EXPECT_EQ(TempDir::read(cache() / kFixture / "README.md"), "# The household\n");
}

TEST_F(HouseholdDownloadTest, DamagedRepliesNeverReachTheCache) {
  const std::string readme = kFixture + "README.md";
  const std::string content = "# The household\n";
  struct Case {
    const char* what;
    Reply reply;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"wrong hash", Reply::make(200, {}, "# The houseHOLD\n"), readme + ": its SHA-256 is "},
      {"longer than listed", Reply::make(200, {}, content + "more"), readme + ": got 20 bytes, the manifest lists 16"},
      {"truncated", Reply::head(200, {{"Content-Length", "16"}}).bytes("# The ho").close(), ""},
      {"stops mid-file", Reply::head(200, {{"Content-Length", "16"}}).bytes("# The").reset(), ""},
      {"missing", Reply::make(404, {}, "Not Found"), readme + ": HTTP 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    server.special(readme, c.reply);
    auto got = refresh_household_cache(client(), fresh / "cache");
    ASSERT_FALSE(got);
    if (!c.error_start.empty()) {
      EXPECT_TRUE(got.error().display().starts_with(c.error_start)) << got.error().display();
    }
    const fs::path place = fresh / "cache" / readme;
    EXPECT_FALSE(fs::exists(place));
    EXPECT_FALSE(fs::exists(place.string() + ".part"));
    EXPECT_FALSE(fs::exists(fresh / "cache/.dataset-version"));
  }
}

TEST_F(HouseholdDownloadTest, AFailedFetchFallsBackOnlyOnACompleteCurrentCache) {
  ASSERT_TRUE(refresh_household_cache(client(), cache()));
  server.special(kFixture + "MANIFEST.txt", Reply::make(500, {}, ""));
  auto again = refresh_household_cache(client(), cache());
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->from_cache);

  TempDir other;
  auto none = refresh_household_cache(client(), other / "cache");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().display().ends_with("fixtures/pennyrook/demo-vault/MANIFEST.txt: HTTP 500"));
}

TEST_F(HouseholdDownloadTest, BarePathsAreFetchedAndACachedMediaFileIsKept) {
  // The published manifest lists paths only: a note is fetched every time,
  // a media file already in the cache is kept as it is.
  const std::vector<DatasetFile> files{{kFixture + "README.md", std::nullopt},
                                       {kFixture + "photos/front.JPG", std::nullopt}};
  auto first = fetch_dataset_files(client(), cache(), files);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->downloaded, 2u);
  EXPECT_EQ(TempDir::read(cache() / kFixture / "photos/front.JPG"), std::string(3000, 'p'));
  std::ofstream(cache() / kFixture / "README.md") << "edited";
  std::ofstream(cache() / kFixture / "photos/front.JPG") << "cached";
  auto second = fetch_dataset_files(client(), cache(), files);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->downloaded, 1u);
  EXPECT_EQ(second->kept, 1u);
  EXPECT_EQ(TempDir::read(cache() / kFixture / "README.md"), "# The household\n");
  EXPECT_EQ(TempDir::read(cache() / kFixture / "photos/front.JPG"), "cached");
}

TEST_F(HouseholdDownloadTest, HostileNamesAndLinksAreRefusedBeforeAnythingIsFetched) {
  // A manifest line that climbs out of the fixture.
  server.put(kFixture + "MANIFEST.txt",
             manifest + "fixtures/pennyrook/demo-vault/../../../../etc/x 1 " + std::string(64, '0') + "\n");
  auto got = refresh_household_cache(client(), cache());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(),
            "the household's manifest lists fixtures/pennyrook/demo-vault/../../../../etc/x, "
            "which is outside fixtures/pennyrook/demo-vault");
  EXPECT_EQ(server.asked().size(), 1u);

  // Paths given straight to the list fetcher.
  const FileDigest digest{1, std::string(64, '0')};
  for (const DatasetFile& f : {DatasetFile{"/etc/passwd", digest}, DatasetFile{"a/../../b", digest},
                               DatasetFile{"C:/x", digest}, DatasetFile{"a\\..\\b", digest}}) {
    auto r = fetch_dataset_files(client(), dir / "root", {f});
    ASSERT_FALSE(r) << f.path;
    EXPECT_EQ(r.error().display(), "the dataset lists " + f.path + ", which is not a relative path inside the dataset");
  }
  // A link planted inside the cache is never written through.
  TempDir elsewhere;
  fs::create_directories(dir / "root/fixtures");
  fs::create_directory_symlink(elsewhere.path(), dir / "root/fixtures/pennyrook");
  auto linked = fetch_dataset_files(client(), dir / "root", fixture_manifest_files(manifest));
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().display().find("is a link"), std::string::npos) << linked.error().display();
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(server.asked().size(), 1u);
}

TEST(DemoFileDownload, LfsPointersReplacementAndPlainHttpElsewhere) {
  DatasetServer server;
  TempDir dir;
  const std::string pointer =
      "version https://git-lfs.github.com/spec/v1\noid sha256:" + std::string(64, 'b') + "\nsize 9\n";
  server.put("p/a.jpg", pointer);
  server.put("p/a.md", pointer);
  server.put("p/short.m4a", pointer.substr(0, 39));
  std::ofstream(dir / "a.jpg") << "earlier";
  auto refused = download_demo_file(client(), "p/a.jpg", dir / "a.jpg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "p/a.jpg: got an LFS pointer, not the file \u2014 wrong host");
  EXPECT_EQ(TempDir::read(dir / "a.jpg"), "earlier");
  ASSERT_TRUE(download_demo_file(client(), "p/a.md", dir / "deep/er/a.md"));  // folders made; not a media file
  EXPECT_EQ(TempDir::read(dir / "deep/er/a.md"), pointer);
  ASSERT_TRUE(download_demo_file(client(), "p/short.m4a", dir / "short.m4a"));  // 39 bytes: never a pointer
  // A stale ".part" is replaced, and the file at the destination too.
  std::ofstream(dir / "a.md.part") << "stale";
  std::ofstream(dir / "a.md") << "old";
  ASSERT_TRUE(download_demo_file(client(), "p/a.md", dir / "a.md"));
  EXPECT_EQ(TempDir::read(dir / "a.md"), pointer);
  EXPECT_FALSE(fs::exists(dir / "a.md.part"));

  qm::testing::ScopedEnv env;
  env.set(std::string(kDatasetRawUrlVariable), "http://raw.example.invalid");
  auto open = download_demo_file(client(), "p/a.md", dir / "b.md");
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error().display(),
            "the demo dataset address must be https (plain http only on this machine): "
            "http://raw.example.invalid/quillmoor-ai/demo-identities/main/p/a.md");
  EXPECT_FALSE(fs::exists(dir / "b.md"));
}

}  // namespace
}  // namespace qm::services::demo
