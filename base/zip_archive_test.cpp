#include "base/zip_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

struct Member {
  std::string name;
  std::string data;  // a file's bytes
  std::string link;  // a symbolic link's target, when not empty
};

struct TarMember {
  std::string name;
  mode_t type = AE_IFREG;
  std::string data;  // a file's bytes (a hard link may carry them too)
  std::string link;  // a link's target
  mode_t perm = 0644;
};

// Writes an archive with libarchive's writer in the format `set_format`
// chooses; names are stored as given.
template <class SetFormat>
void write_archive(const fs::path& path, const std::vector<TarMember>& members, SetFormat set_format) {
  archive* a = archive_write_new();
  set_format(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_filetype(e, m.type);
    archive_entry_set_perm(e, m.perm);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(e, m.link.c_str());
    if (m.type == AE_IFREG && !m.link.empty()) archive_entry_set_hardlink(e, m.link.c_str());
    if (m.type == AE_IFCHR) archive_entry_set_rdev(e, makedev(1, 3));
    if (m.type == AE_IFREG) archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
    archive_write_header(a, e);
    if (!m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// Writes a zip: a member with a link is a symbolic link, one whose name ends
// in "/" a folder, any other a file.
void write_zip(const fs::path& path, const std::vector<Member>& members) {
  std::vector<TarMember> entries;
  for (const Member& m : members) {
    if (!m.link.empty())
      entries.push_back({m.name, AE_IFLNK, "", m.link, 0777});
    else if (m.name.ends_with("/"))
      entries.push_back({m.name, AE_IFDIR, "", "", 0755});
    else
      entries.push_back({m.name, AE_IFREG, m.data, "", 0755});
  }
  write_archive(path, entries, [](archive* a) { archive_write_set_format_zip(a); });
}

TEST(ExtractZipArchive, ExtractsFilesFoldersAndInsideLinks) {
  TempDir dir;
  write_zip(dir / "node.zip", {{"node/", "", ""},
                               {"node/bin/node", "#!/bin/sh\necho hi\n", ""},
                               {"node/README.md", "read me", ""},
                               {"node/bin/npm", "", "../README.md"}});
  auto done = extract_zip_archive(dir / "node.zip", dir / "out");
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(TempDir::read(dir / "out/node/bin/node"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(TempDir::read(dir / "out/node/bin/npm"), "read me");
  struct stat st {};
  ASSERT_EQ(stat((dir / "out/node/bin/node").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(ExtractZipArchive, RefusesEntriesAndLinksLeavingTheDestination) {
  TempDir dir;
  const std::vector<std::vector<Member>> hostile = {
      {{"ok.txt", "kept", ""}, {"../escape.txt", "x", ""}},
      {{"ok.txt", "kept", ""}, {"a/../../escape.txt", "x", ""}},
      {{"ok.txt", "kept", ""}, {"/tmp/escape-abs.txt", "x", ""}},
      {{"ok.txt", "kept", ""}, {"evil", "", "/etc"}},
      {{"ok.txt", "kept", ""}, {"sub/evil", "", "../../.."}},
      {{"ok.txt", "kept", ""}, {"evil", "", "here/.."}, {"here", "", "."}},
      {{"ok.txt", "kept", ""}, {"evil", "", "."}, {"evil/escape.txt", "x", ""}},
  };
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    const fs::path zip = dir / ("h" + std::to_string(i) + ".zip");
    const fs::path out = dir / ("out" + std::to_string(i));
    write_zip(zip, hostile[i]);
    auto result = extract_zip_archive(zip, out);
    ASSERT_FALSE(result) << i;
    EXPECT_FALSE(result.error().display().empty());
    EXPECT_EQ(TempDir::read(out / "ok.txt"), "kept") << i;  // what came before stays
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    if (fs::is_symlink(out / "evil")) {
      EXPECT_EQ(fs::weakly_canonical(out / "evil"), fs::weakly_canonical(out)) << i;
    }
  }
  EXPECT_FALSE(fs::exists("/tmp/escape-abs.txt"));
}

TEST(ExtractZipArchive, MissingOrDamagedArchive) {
  TempDir dir;
  auto missing = extract_zip_archive(dir / "none.zip", dir / "out");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display().rfind("No such file or directory", 0), 0u) << missing.error().display();
  auto damaged = extract_zip_archive(dir.write("bad.zip", "this is not a zip"), dir / "out");
  ASSERT_FALSE(damaged);
  EXPECT_FALSE(damaged.error().display().empty());
}

TEST(ArchiveExpansion, AMemberOfHighRatioOrPastTheSizeIsRefusedEarly) {
  TempDir dir;
  // 4 MiB of one byte: deflate makes a few kilobytes of it.
  const std::string bomb(std::size_t{4} << 20, 'a');
  std::string ordinary;
  for (int i = 0; ordinary.size() < (std::size_t{1} << 20); ++i) ordinary += std::to_string(i * 7919 % 100003) + ",";
  write_zip(dir / "bomb.zip", {{"fine.txt", ordinary, ""}, {"bomb.txt", bomb, ""}});
  const ExpansionBounds small{.most_bytes = std::uint64_t{64} << 20, .most_ratio = 20, .ratio_from = 1 << 20};

  std::uint64_t given = 0;
  auto sink = [&](std::string_view block) {
    given += block.size();
    return true;
  };
  auto member = [](std::string name) { return [name](std::string_view n) { return n == name; }; };
  ASSERT_TRUE(read_zip_member(dir / "bomb.zip", member("fine.txt"), sink, {}, small));
  EXPECT_EQ(given, ordinary.size());
  given = 0;
  auto refused = read_zip_member(dir / "bomb.zip", member("bomb.txt"), sink, {}, small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, ZipStage::too_large);
  EXPECT_EQ(refused.error().text, "bomb.txt expands to more than 20 times its compressed size");
  EXPECT_LT(given, bomb.size()) << "refused before the whole member came out";

  // The size bound, read from the header before anything comes out.
  given = 0;
  auto big = read_zip_member(dir / "bomb.zip", member("bomb.txt"), sink, {}, {.most_bytes = 1 << 20});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text, "bomb.txt expands past 1 MiB, the most an archive may give");
  EXPECT_EQ(given, 0u);

  // Extraction counts the members together.
  auto extracted = extract_zip_archive(dir / "bomb.zip", dir / "out", small);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error().display(), "bomb.txt expands to more than 20 times its compressed size");
  auto together = extract_zip_archive(dir / "bomb.zip", dir / "out2", {.most_bytes = std::uint64_t{5} << 20});
  ASSERT_FALSE(together);
  EXPECT_EQ(together.error().display(), "bomb.txt expands past 5 MiB, the most an archive may give");
  EXPECT_EQ(TempDir::read(dir / "out2/fine.txt"), ordinary);
  ASSERT_TRUE(extract_zip_archive(dir / "bomb.zip", dir / "out3"));
  EXPECT_EQ(fs::file_size(dir / "out3/bomb.txt"), bomb.size());
}

// Writes an xz-compressed tar with libarchive's writer.
void write_tar_xz_members(const fs::path& path, const std::vector<TarMember>& members) {
  write_archive(path, members, [](archive* a) {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_xz(a);
  });
}

TEST(ExtractTarArchive, HardLinksDevicesAndSetIdBitsCannotReachPastTheDestination) {
  TempDir dir;
  dir.write("victim.txt", "mine");
  const std::vector<std::vector<TarMember>> hostile = {
      // "b" resolves to the destination's parent only through "a": the hard
      // link made through it would share the outside file, and its data
      // would overwrite it.
      {{"ok.txt", AE_IFREG, "kept", ""},
       {"a", AE_IFLNK, "", "."},
       {"b", AE_IFLNK, "", "a/.."},
       {"h", AE_IFREG, "owned", "b/victim.txt"}},
      // A hard link to a symbolic link is that link, read from elsewhere.
      {{"ok.txt", AE_IFREG, "kept", ""}, {"d/e/l", AE_IFLNK, "", "../../ok.txt"}, {"h", AE_IFREG, "", "d/e/l"}},
      {{"ok.txt", AE_IFREG, "kept", ""}, {"dev", AE_IFCHR, "", ""}},
      {{"ok.txt", AE_IFREG, "kept", ""}, {"fifo", AE_IFIFO, "", ""}},
  };
  for (std::size_t i = 0; i < hostile.size(); ++i) {
    const fs::path tar = dir / ("t" + std::to_string(i) + ".tar.xz");
    const fs::path out = dir / ("tout" + std::to_string(i));
    write_tar_xz_members(tar, hostile[i]);
    auto result = extract_archive(tar, out, ArchiveFormat::tar_xz);
    ASSERT_FALSE(result) << i;
    EXPECT_EQ(TempDir::read(out / "ok.txt"), "kept") << i;
    EXPECT_EQ(TempDir::read(dir / "victim.txt"), "mine") << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "h"))) << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "dev"))) << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "fifo"))) << i;
  }

  // Ordinary hard links still come out; set-id bits do not.
  write_tar_xz_members(dir / "good.tar.xz",
                       {{"bin/node", AE_IFREG, "#!/bin/sh\n", "", 06755}, {"bin/nodejs", AE_IFREG, "", "bin/node"}});
  auto good = extract_archive(dir / "good.tar.xz", dir / "good", ArchiveFormat::tar_xz);
  ASSERT_TRUE(good) << good.error().display();
  EXPECT_EQ(TempDir::read(dir / "good/bin/nodejs"), "#!/bin/sh\n");
  struct stat st {};
  ASSERT_EQ(stat((dir / "good/bin/node").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace qm::base
