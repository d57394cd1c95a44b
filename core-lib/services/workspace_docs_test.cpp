#include "core-lib/services/workspace_docs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {
namespace fs = std::filesystem;

std::string doc_read(const fs::path& p) { return qm::testing::TempDir::read(p); }

TEST(SyncedDocs, WritesOnlyPlainRelativePathsBelowTheNotesFolder) {
  qm::testing::TempDir tmp;
  const fs::path notes = tmp / "vault" / "Notes";
  struct Refused {
    std::string path;
    std::string error;
  };
  const std::vector<Refused> refused = {
      {"", "Path must not be empty"},
      {"   ", "Path must not be empty"},
      {"/etc/x.md", "Path must be relative to the Notes folder, got absolute path: /etc/x.md"},
      {"C:\\x.md", "Path must be relative to the Notes folder, got absolute path: C:\\x.md"},
      {"a/../b.md", "Path must not contain '..' or other special components: a/../b.md"},
      {"./b.md", "Path must not contain '..' or other special components: ./b.md"},
      {"..", "Path must not contain '..' or other special components: .."},
      {std::string("a\0b.md", 6),
       "Path must not contain '..' or other special components: " + std::string("a\0b.md", 6)},
  };
  for (const Refused& r : refused) {
    auto written = write_synced_doc_in(notes, r.path, "x");
    ASSERT_FALSE(written) << r.path;
    EXPECT_EQ(written.error().message(), r.error);
  }
  EXPECT_FALSE(fs::exists(tmp / "vault" / "b.md"));
  EXPECT_FALSE(fs::exists(notes / "a"));

  ASSERT_TRUE(write_synced_doc_in(notes, "x.md", "one"));
  EXPECT_EQ(doc_read(notes / "x.md"), "one");
  ASSERT_TRUE(write_synced_doc_in(notes, "deep/new/x.md", "two"));
  EXPECT_EQ(doc_read(notes / "deep/new/x.md"), "two");
  ASSERT_TRUE(write_synced_doc_in(notes, "a/./b.md", "three"));
  EXPECT_EQ(doc_read(notes / "a/b.md"), "three");
  // Replaced whole, no temporary file left.
  ASSERT_TRUE(write_synced_doc_in(notes, "x.md", "1"));
  EXPECT_EQ(doc_read(notes / "x.md"), "1");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(notes)) ++files;
  EXPECT_EQ(files, 3u);  // x.md, deep, a, and nothing else
}

TEST(SyncedDocs, LinksNeverLeadTheWriteOutOfTheNotesFolder) {
  qm::testing::TempDir tmp;
  const fs::path notes = tmp / "Notes";
  fs::create_directories(notes);
  fs::create_directories(tmp / "outside");
  fs::create_directory_symlink(tmp / "outside", notes / "out");
  auto escaped = write_synced_doc_in(notes, "out/x.md", "x");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error().message(), "Path escapes the Notes folder: out/x.md");
  EXPECT_FALSE(fs::exists(tmp / "outside" / "x.md"));
  // No folder is made where the link leads before the refusal.
  EXPECT_EQ(write_synced_doc_in(notes, "out/new/deeper/x.md", "x").error().message(),
            "Path escapes the Notes folder: out/new/deeper/x.md");
  EXPECT_FALSE(fs::exists(tmp / "outside" / "new"));

  // A link at the final name is replaced by the document, its target untouched.
  std::ofstream(tmp / "outside" / "secret") << "keep";
  fs::create_symlink(tmp / "outside" / "secret", notes / "doc.md");
  ASSERT_TRUE(write_synced_doc_in(notes, "doc.md", "new"));
  EXPECT_FALSE(fs::is_symlink(notes / "doc.md"));
  EXPECT_EQ(doc_read(notes / "doc.md"), "new");
  EXPECT_EQ(doc_read(tmp / "outside" / "secret"), "keep");
}

TEST(WorkspaceNote, ReadsTheNameAndWhereItIsShared) {
  qm::testing::TempDir tmp;
  const fs::path note = tmp / "Notes" / "hearthly" / "workspace.md";
  EXPECT_EQ(read_workspace_note(tmp.path()), std::nullopt);
  fs::create_directories(note.parent_path());
  const std::vector<std::pair<std::string, std::optional<WorkspaceNote>>> cases = {
      {"---\nname:\nname: \"Rovu team\"\nshared: with Ada\n---\n", WorkspaceNote{"Rovu team", "with Ada"}},
      {"---\nname: Solo\n---\nshared: body text\n", WorkspaceNote{"Solo", std::nullopt}},
      {"---\r\nname: Rovu\r\n---\r\n", std::nullopt},
      {"---\nshared: x\n---\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::ofstream(note, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(read_workspace_note(tmp.path()), expected) << text;
  }
}

}  // namespace
}  // namespace qm::services
