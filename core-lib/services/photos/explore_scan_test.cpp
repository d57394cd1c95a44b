#include "core-lib/services/photos/explore_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core-lib/services/photos/folder_listing.h"
#include "platform/testing/temp_dir.h"

namespace qm::photos {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

FileTime utc(int y, unsigned m, unsigned d) {
  return std::chrono::sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

TEST(ListingTexts, SizesAndDates) {
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  for (const Size& c :
       {Size{0, "0B"}, Size{1023, "1023B"}, Size{1536, "1KB"}, Size{1048575, "1023KB"}, Size{1048576, "1.0MB"},
        Size{1572864, "1.5MB"}, Size{1073741823, "1024.0MB"}, Size{1099511627776ULL * 2, "2.0TB"}}) {
    EXPECT_EQ(format_size_text(c.bytes), c.text) << c.bytes;
  }
  const FileTime now = utc(2026, 12, 17);
  EXPECT_EQ(format_date_text(utc(2026, 3, 7), now), "03-07");
  EXPECT_EQ(format_date_text(utc(2025, 12, 31), now), "2025-12-31");
  EXPECT_EQ(format_date_text(std::nullopt, now), "?");
  EXPECT_EQ(format_date_text(FileTime{} - 1h, now), "?");
  EXPECT_EQ(format_day_text(utc(2023, 3, 7)), "2023-03-07");
}

TEST(ListingTexts, FolderSummaryKeepsToItsCapDeadlineAndSkipsLinks) {
  qm::testing::TempDir dir;
  for (int i = 0; i < 5; ++i) dir.write("tree/a/f" + std::to_string(i), "12345");
  dir.write("tree/b/g", "1");
  dir.write("big/huge", std::string(1000, 'x'));
  fs::create_directories(dir / "linkonly");
  fs::create_directory_symlink(dir / "big", dir / "linkonly" / "big");
  fs::create_symlink(dir / "big" / "huge", dir / "linkonly" / "huge");
  const auto later = std::chrono::steady_clock::now() + 60s;

  const FolderSummary all = summarize_folder(dir / "tree", 1000, later);
  EXPECT_EQ(all.file_count, 6u);
  EXPECT_EQ(all.total_bytes, 26u);
  ASSERT_TRUE(all.days);
  EXPECT_EQ(all.days->first, format_day_text(std::chrono::system_clock::now()));
  EXPECT_EQ(summarize_folder(dir / "tree", 3, later).file_count, 3u);
  const FolderSummary none = summarize_folder(dir / "tree", 0, later);
  EXPECT_EQ(none.file_count, 0u);
  EXPECT_FALSE(none.days);
  EXPECT_EQ(summarize_folder(dir / "tree", 1000, std::chrono::steady_clock::now() - 1s).file_count, 0u);
  const FolderSummary links = summarize_folder(dir / "linkonly", 1000, later);
  EXPECT_EQ(links.file_count, 0u);
  EXPECT_EQ(links.total_bytes, 0u);
}

TEST(ExploreScan, KeyAndPaging) {
  // SipHash-1-3 with a zero key of the empty message (the reference value).
  EXPECT_EQ(siphash13_zero_key(""), 0xd1fba762150c532cULL);
  EXPECT_NE(explore_scan_id("/a", 2, false), explore_scan_id("/a/", 2, false));
  EXPECT_NE(explore_scan_id("/a", 2, false), explore_scan_id("/a", 2, true));
  EXPECT_NE(explore_scan_id("/a", 2, false), explore_scan_id("/a", 3, false));

  std::string listing;
  for (int i = 1; i <= 600; ++i) listing += "line" + std::to_string(i) + "\r\n";
  const std::string first = explore_page(listing, "k", "/c/k.txt", 4000, 0);
  EXPECT_TRUE(first.starts_with("[scan_id=k file=/c/k.txt lines=600 showing=1-266]\nline1\nline2\n")) << first;
  EXPECT_TRUE(first.ends_with("line266\n[+334 more lines, use offset=266]")) << first;
  const std::string last = explore_page(listing, "k", "/c/k.txt", 4000, 532);
  EXPECT_TRUE(last.starts_with("[scan_id=k file=/c/k.txt lines=600 showing=533-600]\nline533\n"));
  EXPECT_TRUE(last.ends_with("line600"));
  EXPECT_EQ(explore_page(listing, "k", "/c/k.txt", 4000, 600),
            "[scan_id=k file=/c/k.txt]\n[offset 600 beyond 600 total lines]");
  // A budget under one line's worth still shows a line, so paging moves on.
  EXPECT_EQ(explore_page(listing, "k", "/c/k.txt", 14, 5),
            "[scan_id=k file=/c/k.txt lines=600 showing=6-6]\nline6\n[+594 more lines, use offset=6]");
}

class ExploreTree : public ::testing::Test {
 protected:
  qm::testing::TempDir dir;
  ExploreSetting setting{{.roots = {}, .home = std::nullopt}, dir / "app" / "explore-cache"};

  std::string explore(ExploreRequest request) {
    auto page = explore_path_tree(request, setting);
    return page ? *page : "error: " + page.error().display();
  }
  // The listing without its header line.
  std::string body(ExploreRequest request) {
    const std::string page = explore(std::move(request));
    return page.substr(page.find('\n') + 1);
  }
};

TEST_F(ExploreTree, ListsFoldersFilesAndErrorsInOrder) {
  const fs::path top = dir / "top";
  dir.write("top/b.txt", "12");
  dir.write("top/C.txt", "1");
  dir.write("top/a.txt", "123");
  dir.write("top/Zed/inner/deep.txt", "x");
  dir.write("top/alpha/one.txt", "1");
  dir.write("top/.DS_Store", "x");
  dir.write("top/._a.txt", "x");
  fs::create_directories(top / ".Trashes");
  fs::create_directories(top / "locked");
  fs::create_symlink(top / "a.txt", top / "link.txt");
  ::chmod((top / "locked").c_str(), 0);
  const std::string day = format_date_text(std::chrono::system_clock::now());

  const std::string listing = body({.path = top.string(), .max_tokens = 100000, .depth = 2});
  ::chmod((top / "locked").c_str(), 0700);
  const bool root_reads_all = ::geteuid() == 0;
  std::string expected = top.string() + "/\n  alpha/  " + day + "\n    one.txt  1B  " + day + "\n  locked/  " + day +
                         "\n" + (root_reads_all ? "" : "    [error: Permission denied]\n") + "  Zed/  " + day +
                         "\n    inner/  " + day + "\n  a.txt  3B  " + day + "\n  b.txt  2B  " + day +
                         "\n  C.txt  1B  " + day;
  EXPECT_EQ(listing, expected);

  const std::string sized = explore({.path = top.string(), .max_tokens = 100000, .depth = 1, .compute_sizes = true});
  EXPECT_NE(sized.find("\n" + top.string() + "/  10B  7files\n"), std::string::npos) << sized;
  EXPECT_NE(sized.find("\n  Zed/  1B  " + day + "\n"), std::string::npos) << sized;

  EXPECT_EQ(body({.path = (top / "b.txt").string()}), top.string() + "/b.txt 2B " + day);
  EXPECT_EQ(explore({.path = (top / "link.txt").string()}),
            "error: " + (top / "link.txt").string() + " is not a file or directory");
  EXPECT_TRUE(
      explore({.path = (top / "none").string()}).starts_with("error: Cannot access " + (top / "none").string() + ": "));
  EXPECT_NE(explore({.path = "relative/path"}).find("Refused: `relative/path` is not an absolute path"),
            std::string::npos);
}

TEST_F(ExploreTree, ListingsAreCachedPrivatelyAndStaleOnesRemoved) {
  dir.write("top/a.txt", "1");
  const ExploreRequest request{.path = (dir / "top").string()};
  const std::string first = explore(request);
  const fs::path cache_file = setting.cache_dir / (explore_scan_id(request.path, 2, false) + ".txt");
  ASSERT_TRUE(fs::exists(cache_file));
  EXPECT_EQ(fs::status(setting.cache_dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(cache_file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // Within ten minutes, another page of the same listing comes from the cache.
  dir.write("top/new.txt", "1");
  EXPECT_EQ(explore({.path = request.path, .max_tokens = 30}), first);
  EXPECT_EQ(first.find("new.txt"), std::string::npos);
  // An aged listing is made again, and other aged files go.
  const auto old = fs::file_time_type::clock::now() - 11min;
  fs::last_write_time(cache_file, old);
  const fs::path other = setting.cache_dir / "deadbeef.txt";
  std::ofstream(other) << "old";
  fs::last_write_time(other, old);
  EXPECT_NE(explore(request).find("new.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(ExploreTree, HugeTreesAreCutWithAClosingLine) {
  for (int i = 0; i < 40; ++i) fs::create_directories(dir / "wide" / ("d" + std::to_string(i)));
  setting.tree_deadline = 0s;
  const std::string page = explore({.path = (dir / "wide").string(), .max_tokens = 100000});
  EXPECT_NE(page.find("[listing cut after "), std::string::npos) << page;
}

}  // namespace
}  // namespace qm::photos
