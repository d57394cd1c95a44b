#include "core-lib/services/vault_repo/index_stream.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core-lib/services/vault_repo/git_script_fixture.h"
#include "core-lib/services/vault_repo/repo_parts.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_repo {
namespace {

using qm::testing::TempDir;

using testing::git_script;

// A work tree of a few kinds of entries, committed.
constexpr std::string_view kTree =
    "git init -q -b main . && mkdir -p b/c d && echo one > a && echo two > b/c/x && echo three > b/c/y && "
    "echo run > d/run && chmod +x d/run && ln -s a link && printf 'caf\\303\\251' > \"$(printf 'caf\\303\\251')\" && "
    "git add -A && git commit -q -m first";

// A path over 4,095 bytes, which the entry's length field cannot hold.
std::string long_path() {
  std::string path;
  for (int i = 0; i < 20; ++i) path += std::string(210, static_cast<char>('a' + i)) + "/";
  return path + "leaf";
}

std::vector<IndexEntry> streamed(const std::filesystem::path& file, std::optional<std::string>& declined) {
  IndexStream stream(file);
  std::vector<IndexEntry> out;
  IndexEntry e;
  while (stream.next(e)) out.push_back(e);
  declined = stream.declined();
  return out;
}

TEST(IndexStream, ReadsWhatGitWritesAsTheLibraryDoes) {
  const struct {
    const char* name;
    std::string script;
    std::uint32_t version;
    bool library_reads = true;  // libgit2 1.5 cannot read a long path of version 4: git's listing is compared
  } cases[] = {
      {"version 2, cache tree", std::string(kTree) + " && git update-index --index-version 2", 2},
      {"version 3: intent to add, skip-worktree",
       std::string(kTree) + " && echo new > n && git add -N n && git update-index --skip-worktree b/c/x", 3},
      {"version 4: prefixes", std::string(kTree) + " && git update-index --index-version 4", 4},
      {"version 4, a path longer than the length field",
       std::string(kTree) +
           " && git update-index --index-version 4 && git update-index --add --cacheinfo "
           "100644,$(git hash-object -w a)," +
           long_path(),
       4, false},
      {"version 2, a path longer than the length field",
       std::string(kTree) + " && git update-index --add --cacheinfo 100644,$(git hash-object -w a)," + long_path(), 2},
      {"conflicts: stages 1 to 3",
       std::string(kTree) + " && git checkout -q -b other && echo theirs > a && git commit -q -am t && "
                            "git checkout -q main && echo ours > a && git commit -q -am o && ! git merge -q other",
       2},
      {"optional extensions: untracked cache, end of entries",
       std::string(kTree) + " && git config core.untrackedCache true && git config index.recordEndOfIndexEntries "
                            "true && git config index.recordOffsetTable true && git update-index --untracked-cache && "
                            "git status >/dev/null && git update-index --force-write-index",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(git_script(dir.path(), c.script));
    const auto file = dir.path() / ".git" / "index";
    std::optional<std::string> declined;
    const auto entries = streamed(file, declined);
    ASSERT_FALSE(declined) << *declined;
    EXPECT_EQ(IndexStream(file).version(), c.version);

    if (!c.library_reads) {
      ASSERT_TRUE(git_script(dir.path(), "git ls-files -s -z > .git/listing"));
      std::string listing = TempDir::read(dir.path() / ".git" / "listing"), ours;
      for (const IndexEntry& e : entries) {
        char id[41];
        for (std::size_t i = 0; i < e.id.size(); ++i) std::snprintf(id + 2 * i, 3, "%02x", e.id[i]);
        ours += fmt::format("{:06o} {} {}\t{}", e.mode, id, e.stage(), e.path) + '\0';
      }
      EXPECT_EQ(ours, listing);
      continue;
    }
    (void)git_libgit2_init();
    git_index* raw = nullptr;
    ASSERT_EQ(git_index_open(&raw, file.c_str()), 0) << git_error_last()->message;
    IndexPtr index(raw);
    ASSERT_EQ(entries.size(), git_index_entrycount(raw));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const IndexEntry& s = entries[i];
      const git_index_entry* g = git_index_get_byindex(raw, i);
      SCOPED_TRACE(g->path);
      EXPECT_EQ(s.path, g->path);
      EXPECT_EQ(s.ctime_s, static_cast<std::uint32_t>(g->ctime.seconds));
      EXPECT_EQ(s.ctime_ns, g->ctime.nanoseconds);
      EXPECT_EQ(s.mtime_s, static_cast<std::uint32_t>(g->mtime.seconds));
      EXPECT_EQ(s.mtime_ns, g->mtime.nanoseconds);
      EXPECT_EQ(s.dev, g->dev);
      EXPECT_EQ(s.ino, g->ino);
      EXPECT_EQ(s.mode, g->mode);
      EXPECT_EQ(s.uid, g->uid);
      EXPECT_EQ(s.gid, g->gid);
      EXPECT_EQ(s.size, g->file_size);
      EXPECT_EQ(std::memcmp(s.id.data(), g->id.id, s.id.size()), 0);
      EXPECT_EQ(s.stage(), git_index_entry_stage(g));
      EXPECT_EQ(s.flags & IndexEntry::kAssumeValid, g->flags & GIT_INDEX_ENTRY_VALID);
      EXPECT_EQ(s.extended & (IndexEntry::kIntentToAdd | IndexEntry::kSkipWorktree),
                g->flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE));
    }
  }
}

TEST(IndexStream, DeclinesWhatItDoesNotKnowForSure) {
  const auto cut = [](const std::filesystem::path& file) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 30);
  };
  const auto flip = [](const std::filesystem::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(40);
    char c = 0;
    f.get(c);
    f.seekp(40);
    f.put(static_cast<char>(c ^ 0x10));
  };
  const auto other_version = [](const std::filesystem::path& file) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(7);
    f.put(5);
  };
  const struct {
    const char* name;
    std::string script;
    void (*damage)(const std::filesystem::path&);
  } cases[] = {
      {"a split index", std::string(kTree) + " && git update-index --split-index", nullptr},
      {"a sparse index",
       std::string(kTree) + " && git sparse-checkout init --cone --sparse-index && git sparse-checkout set d", nullptr},
      {"cut short", std::string(kTree), +cut},
      {"a byte flipped", std::string(kTree), +flip},
      {"an unknown version", std::string(kTree), +other_version},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(git_script(dir.path(), c.script));
    const auto file = dir.path() / ".git" / "index";
    if (c.damage) c.damage(file);
    std::optional<std::string> declined;
    (void)streamed(file, declined);
    EXPECT_TRUE(declined);
  }
}

// The root of git's cached trees is HEAD's tree after a commit, and
// unknown once an entry changed.
TEST(IndexStream, TellsTheCachedRootTreeWhileItIsValid) {
  TempDir dir;
  ASSERT_TRUE(git_script(dir.path(), std::string(kTree) + " && git rev-parse HEAD^{tree} > .git/tree"));
  const auto root_of = [&] {
    IndexStream stream(dir.path() / ".git" / "index");
    IndexEntry e;
    while (stream.next(e)) {}
    EXPECT_FALSE(stream.declined());
    std::string hex;
    if (const auto& id = stream.cached_root_tree())
      for (unsigned char c : *id) hex += fmt::format("{:02x}", c);
    return hex;
  };
  EXPECT_EQ(root_of() + "\n", TempDir::read(dir.path() / ".git" / "tree"));
  ASSERT_TRUE(git_script(dir.path(), "echo changed > a && git add a"));
  EXPECT_EQ(root_of(), "");
}

TEST(IndexStream, AMissingIndexIsAnEmptyOne) {
  TempDir dir;
  IndexStream stream(dir.path() / "index");
  IndexEntry e;
  EXPECT_FALSE(stream.next(e));
  EXPECT_FALSE(stream.declined());
  EXPECT_EQ(stream.count(), 0u);
}

}  // namespace
}  // namespace qm::vault_repo
