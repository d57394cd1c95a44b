#include "platform/folder_times.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/testing/temp_dir.h"

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

TEST(FolderTimes, FilesOfTheSuffixInNameOrderWithTheirTimes) {
  qm::testing::TempDir tmp;
  tmp.write("q/b.md", "b");
  tmp.write("q/a.md", "a");
  tmp.write("q/.md", "no name");
  tmp.write("q/c.MD", "case");
  tmp.write("q/d.md.txt", "other");
  tmp.write("q/folder.md/e.md", "inside");
  fs::create_symlink(tmp / "q" / "a.md", tmp / "q" / "link.md");
  fs::create_symlink(tmp / "q" / "gone", tmp / "q" / "broken.md");
  struct stat st {};
  ASSERT_EQ(::stat((tmp / "q" / "b.md").c_str(), &st), 0);

  const auto listed = list_files_with_times(tmp / "q", ".md");
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const TimedEntry& e : *listed) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b.md", "broken.md", "link.md"}));
  EXPECT_EQ((*listed)[1].mtime_nanos, static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                                          static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
  EXPECT_EQ((*listed)[2].mtime_nanos, 0u);                        // a broken link
  EXPECT_EQ((*listed)[3].mtime_nanos, (*listed)[0].mtime_nanos);  // a link is followed
  EXPECT_FALSE(list_files_with_times(tmp / "missing", ".md"));

  // One entry looked up alone is what the listing gives for it.
  for (const TimedEntry& e : *listed) EXPECT_EQ(file_time_as_listed(tmp / "q" / e.name), e.mtime_nanos) << e.name;
  EXPECT_FALSE(file_time_as_listed(tmp / "q" / "folder.md"));
  EXPECT_FALSE(file_time_as_listed(tmp / "q" / "gone.md"));
}

}  // namespace
}  // namespace qm::platform
