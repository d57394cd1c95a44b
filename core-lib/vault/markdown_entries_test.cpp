#include "core-lib/vault/markdown_entries.h"

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"

namespace qm::vault {
namespace {

namespace fs = std::filesystem;

TEST(MarkdownEntries, OnlyTheExactExtensionCounts) {
  qm::testing::TempDir tmp;
  tmp.write("a.md", "A");
  tmp.write("b.MD", "B");
  tmp.write(".md", "hidden");
  tmp.write("c.md.txt", "C");
  tmp.write("folder.md/x.md", "X");
  const fs::directory_entry a(tmp / "a.md"), upper(tmp / "b.MD"), dot(tmp / ".md"), txt(tmp / "c.md.txt"),
      folder(tmp / "folder.md");
  EXPECT_EQ(markdown_file_path(a), tmp / "a.md");
  EXPECT_EQ(markdown_entry_text(a), "A");
  EXPECT_EQ(markdown_entry_name_and_text(a), (std::pair<std::string, std::string>{"a.md", "A"}));
  for (const fs::directory_entry* not_markdown : {&upper, &dot, &txt}) {
    EXPECT_FALSE(is_markdown_entry(*not_markdown)) << not_markdown->path();
    EXPECT_EQ(markdown_entry_text(*not_markdown), std::nullopt);
  }
  // A folder named like a note is Markdown by name, but no file and no text.
  EXPECT_TRUE(is_markdown_entry(folder));
  EXPECT_EQ(markdown_file_path(folder), std::nullopt);
  EXPECT_EQ(markdown_entry_name_and_text(folder), std::nullopt);
}

}  // namespace
}  // namespace qm::vault
