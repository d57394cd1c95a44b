#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "core-lib/services/vault_repo/git_script_fixture.h"
#include "core-lib/services/vault_repo/repo_parts.h"
#include "core-lib/services/vault_repo/vault_repo.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_repo {
namespace {

using qm::testing::TempDir;

using testing::git_script;

// Tracked files of each kind, an ignore file, a name that is not UTF-8,
// committed; the files' times a minute back, so that none is racily clean
// unless a case makes it so.
constexpr std::string_view kBase =
    "git init -q -b main . && mkdir -p b/c d e keep build && echo one > a && echo two > b/c/x && "
    "echo three > b/c/y && echo run > d/run && chmod +x d/run && ln -s a link && echo f > e/f.md && "
    "touch keep/.gitkeep && printf '*.log\\nbuild/\\n' > .gitignore && echo bad > \"$(printf 'bad\\377')\" && "
    "printf 'caf\\303\\251' > \"$(printf 'caf\\303\\251')\" && echo forced > build/forced && "
    "find . -path ./.git -prune -o -exec touch -h -d '-1 minute' {} + && git add -A && git add -f build/forced && "
    "git commit -q -m first";

// The base committed in `dir`, then `script` run there; none when either failed.
std::unique_ptr<VaultRepo> base_with(const TempDir& dir, const std::string& script) {
  if (!git_script(dir.path(), std::string(kBase)) || !git_script(dir.path(), script)) return nullptr;
  auto repo = open_vault_repo(dir.path());
  return repo ? std::move(*repo) : nullptr;
}

// What the library's status list gives with the options of the status walks.
std::vector<StatusChange> library_status(RepoParts& parts) {
  git_status_options opts = GIT_STATUS_OPTIONS_INIT;
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list* raw = nullptr;
  EXPECT_EQ(git_status_list_new(&raw, parts.repo.get(), &opts), 0);
  StatusPtr list(raw);
  std::vector<StatusChange> out;
  for (std::size_t i = 0; raw && i < git_status_list_entrycount(raw); ++i) {
    const git_status_entry* e = git_status_byindex(raw, i);
    const git_diff_delta* d = e->index_to_workdir ? e->index_to_workdir : e->head_to_index;
    out.push_back({d->new_file.path ? d->new_file.path : d->old_file.path, static_cast<unsigned>(e->status)});
  }
  return out;
}

std::string shown(const std::vector<StatusChange>& changes) {
  std::string out;
  for (const auto& c : changes) out += fmt::format("{} {:#x}\n", c.path, c.status);
  return out;
}

// An index entry for `path` whose stat data is the file's own but whose
// id is `id`, in a new index file written with no earlier stamp (so the
// writer smudges nothing): the file looks clean by its stat, and only the
// racy rule (it is newer than the index) has it hashed.
void stamp_as_clean(RepoParts& parts, const std::string& path, const std::string& id) {
  const std::filesystem::path index_file = std::filesystem::path(git_repository_path(parts.repo.get())) / "index";
  git_index* old = nullptr;
  ASSERT_EQ(git_index_open(&old, index_file.c_str()), 0);
  IndexPtr old_index(old);
  std::filesystem::remove(index_file);
  git_index* fresh = nullptr;
  ASSERT_EQ(git_index_open(&fresh, index_file.c_str()), 0);
  IndexPtr index(fresh);
  for (std::size_t i = 0; i < git_index_entrycount(old); ++i) {
    git_index_entry e = *git_index_get_byindex(old, i);
    if (path == e.path) {
      struct stat st {};
      ASSERT_EQ(::lstat((parts.root / path).c_str(), &st), 0);
      e.ctime = {static_cast<std::int32_t>(st.st_ctim.tv_sec), static_cast<std::uint32_t>(st.st_ctim.tv_nsec)};
      e.mtime = {static_cast<std::int32_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
      e.ino = static_cast<std::uint32_t>(st.st_ino);
      e.dev = static_cast<std::uint32_t>(st.st_dev);
      e.uid = st.st_uid;
      e.gid = st.st_gid;
      e.file_size = static_cast<std::uint32_t>(st.st_size);
      ASSERT_EQ(git_oid_fromstr(&e.id, id.c_str()), 0);
    }
    ASSERT_EQ(git_index_add(fresh, &e), 0);
  }
  ASSERT_EQ(git_index_write(fresh), 0);
}

TEST(StreamedStatus, GivesWhatTheLibrarysStatusGives) {
  const struct {
    const char* name;
    std::string script;
    std::function<void(RepoParts&)> then;
  } cases[] = {
      {"clean", "true", {}},
      {"same size, time moved", "touch a b/c/x", {}},
      {"same size, other content", "echo uno > a && touch -d '-1 minute' a", {}},
      {"other size", "echo longer > b/c/y", {}},
      {"deleted", "rm b/c/x e/f.md", {}},
      {"untracked file", "echo n > new && echo m > b/new", {}},
      {"untracked folder", "mkdir -p u/v/w && echo 1 > u/one && echo 2 > u/v/w/two && mkdir empty", {}},
      {"ignored",
       "echo l > x.log && echo l > b/y.log && echo o > build/other && mkdir -p build/deep && echo d > "
       "build/deep/d",
       {}},
      {"file to link", "rm a && ln -s b/c/x a", {}},
      {"link to file", "rm link && echo now > link", {}},
      {"file to folder", "rm a && mkdir a && echo in > a/in", {}},
      {"folder to file", "rm -r b/c && echo c > b/c", {}},
      {"staged, not committed",
       "echo staged > a && git add a && echo n > n && git add n && git rm -q --cached e/f.md && git rm -q b/c/y",
       {}},
      {"exec bit", "chmod +x a && chmod -x d/run", {}},
      {"names not UTF-8", "echo changed > \"$(printf 'bad\\377')\" && echo n > \"$(printf 'new\\376')\"", {}},
      {"racy: clean", "touch -d '+1 hour' a && git update-index a", {}},
      {"pipes: new, and in a tracked file's place", "mkfifo pipe && rm b/c/x && mkfifo b/c/x", {}},
      {"racy: changed under clean stat data", "echo uno > a && touch -d '+1 hour' a",
       [](RepoParts& parts) { stamp_as_clean(parts, "a", "5626abf0f72e58d7a153368ba57db4c673c0e171"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto repo = base_with(dir, c.script);
    ASSERT_TRUE(repo);
    RepoParts& parts = repo->parts();
    if (c.then) c.then(parts);
    std::string why;
    const auto streamed = streamed_status(parts, &why);
    ASSERT_TRUE(streamed) << why;
    EXPECT_EQ(shown(*streamed), shown(library_status(parts)));
  }
}

TEST(StreamedStatus, DeclinesWhereTheLibraryCouldSeeOtherwise) {
  const struct {
    const char* name;
    std::string script;
    bool lasting;
  } cases[] = {
      {"a conflict",
       "git checkout -q -b other && echo theirs > a && git commit -q -am t && git checkout -q main && "
       "echo ours > a && git commit -q -am o && ! git merge -q other",
       false},
      {"intent to add", "echo n > n && git add -N n", false},
      {"skip-worktree", "git update-index --skip-worktree a", true},
      {"assume unchanged", "git update-index --assume-unchanged a", true},
      {"a repository inside", "mkdir sub && git -C sub init -q", true},
      {"a submodule", "mkdir sub && git -C sub init -q && git -C sub commit -q --allow-empty -m s && git add sub",
       true},
      {"attributes that filter", "echo '*.md text=auto' > e/.gitattributes", true},
      {"an LFS rule", "echo '*.bin filter=lfs diff=lfs merge=lfs -text' > .gitattributes", true},
      {"letter case folded", "git config core.ignorecase true", true},
      {"line endings converted", "git config core.autocrlf true", true},
      {"many changes", "mkdir many && cd many && seq 1 10001 | xargs touch", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto repo = base_with(dir, c.script);
    ASSERT_TRUE(repo);
    bool lasting = !c.lasting;
    EXPECT_FALSE(streamed_status(repo->parts(), nullptr, &lasting));
    EXPECT_EQ(lasting, c.lasting);
  }
}

// The attributes the daemon writes itself (merge rules) leave the bytes as
// they are: a vault with them takes the stream.
TEST(StreamedStatus, TakesTheMergeRulesAttributes) {
  TempDir dir;
  ASSERT_TRUE(git_script(dir.path(), std::string(kBase)));
  auto repo = open_vault_repo(dir.path());
  ASSERT_TRUE(repo);
  ASSERT_TRUE(update_merge_rule(**repo, dir.path()));
  ASSERT_TRUE(git_script(dir.path(),
                         "echo '*.png binary' >> .gitattributes && git add .gitattributes && git commit -qm g && "
                         "echo 'x -text diff' >> .gitattributes"));
  std::string why;
  const auto streamed = streamed_status((*repo)->parts(), &why);
  ASSERT_TRUE(streamed) << why;
  EXPECT_EQ(shown(*streamed), shown(library_status((*repo)->parts())));
}

std::string git_out(const std::filesystem::path& dir, const std::string& command) {
  const std::filesystem::path out = dir / ".git" / "qm-test-out";
  if (!git_script(dir, command + " > .git/qm-test-out")) return "(failed: " + command + ")";
  return TempDir::read(out);
}

// The commit of a few changes without the library's index gives the tree,
// the index and the clean status that the library's road gives, and git
// finds nothing wrong in what it wrote.
TEST(StreamedCommit, CommitsWhatTheLibrarysRoadCommits) {
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"nothing changed", "true"},
      {"modified, deleted, new",
       "echo uno > a && echo longer > b/c/y && rm e/f.md && echo n > new && mkdir -p u/v && "
       "echo 2 > u/v/two"},
      {"the only file of a folder deleted", "rm e/f.md"},
      {"file to link, link to file", "rm a && ln -s b/c/x a && rm link && echo now > link"},
      {"file to folder", "rm a && mkdir a && echo in > a/in"},
      {"folder to file", "rm -r b/c && echo c > b/c"},
      {"a pipe in a file's place", "rm b/c/x && mkfifo b/c/x && mkfifo new-pipe"},
      {"staged, not committed, and changed again",
       "echo staged > a && git add a && echo again > a && echo n > n && git add n && git rm -q --cached e/f.md"},
      {"exec bit", "chmod +x a && chmod -x d/run"},
      {"names not UTF-8", "echo changed > \"$(printf 'bad\\377')\" && echo n > \"$(printf 'new\\376')\""},
      {"a tool's files: never committed, and taken out once committed",
       "mkdir -p e/.vscode && echo x > e/.vscode/settings.json && git add -f e/.vscode/settings.json && "
       "git commit -qm tool && echo y > b/.envrc && echo z > b/z"},
      {"index version 4", "git update-index --index-version 4 && echo uno > a && echo n > b/c/n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir streamed_dir, library_dir;
    auto streamed = base_with(streamed_dir, c.script);
    auto library = base_with(library_dir, c.script);
    ASSERT_TRUE(streamed && library);
    const std::string before = git_out(streamed_dir.path(), "git rev-parse HEAD");
    auto by_stream = commit_streamed(*streamed, "vault-sync: test");
    ASSERT_TRUE(by_stream) << "declined";
    ASSERT_TRUE(*by_stream) << by_stream->error().display();
    library->parts().stream_status_declined = true;
    auto by_library = commit_all(*library, "vault-sync: test");
    ASSERT_TRUE(by_library) << by_library.error().display();
    EXPECT_EQ(by_stream->value().has_value(), by_library->has_value());
    EXPECT_EQ(git_out(streamed_dir.path(), "git rev-parse HEAD^{tree}"),
              git_out(library_dir.path(), "git rev-parse HEAD^{tree}"));
    EXPECT_EQ(git_out(streamed_dir.path(), "git ls-files -s"), git_out(library_dir.path(), "git ls-files -s"));
    EXPECT_EQ(git_out(streamed_dir.path(), "git status --porcelain"),
              git_out(library_dir.path(), "git status --porcelain"));
    EXPECT_TRUE(git_script(streamed_dir.path(), "git fsck --strict --no-dangling"));
    // git takes the cached root the index names, and finds the trees again
    // once an entry changed.
    EXPECT_EQ(git_out(streamed_dir.path(), "git write-tree"),
              git_out(streamed_dir.path(), "git rev-parse HEAD^{tree}"));
    const std::string more = "echo more > more && git add more && git write-tree";
    EXPECT_EQ(git_out(streamed_dir.path(), more), git_out(library_dir.path(), more));
    if (by_stream->value()) {
      EXPECT_EQ(git_out(streamed_dir.path(), "git rev-parse HEAD~1"), before);
      EXPECT_EQ(git_out(streamed_dir.path(), "git log -1 --format=%s%n%an"), "vault-sync: test\ntallyfern daemon\n");
    }
    EXPECT_FALSE(std::filesystem::exists(streamed_dir.path() / ".git" / "index.lock"));
  }
}

// A held lock, a conflict or many changes leave everything as it was for
// the library's road.
TEST(StreamedCommit, DeclinesAndLeavesTheIndexAlone) {
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"a held lock", "echo uno > a && touch .git/index.lock"},
      {"a conflict",
       "git checkout -q -b other && echo theirs > a && git commit -q -am t && git checkout -q main && "
       "echo ours > a && git commit -q -am o && ! git merge -q other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto repo = base_with(dir, c.script);
    ASSERT_TRUE(repo);
    const std::string index = TempDir::read(dir.path() / ".git" / "index");
    const std::string head = git_out(dir.path(), "git rev-parse HEAD");
    EXPECT_FALSE(commit_streamed(*repo, "vault-sync: test"));
    EXPECT_EQ(TempDir::read(dir.path() / ".git" / "index"), index);
    EXPECT_EQ(git_out(dir.path(), "git rev-parse HEAD"), head);
  }
}

// The status kept for the next start counts the entries git ignores but
// tracks, found by asking the streamed index about those the walk meets:
// inside a tracked folder git ignores, what it tracks is found on the walk
// after the folder was known to be tracked, and what it does not (a file, a
// folder) stays out.
TEST(StreamedIndex, FindsTheIgnoredEntriesGitTracksForTheKeptStatus) {
  TempDir dir;
  auto repo =
      base_with(dir,
                "mkdir -p build/sub/deeper && echo s > build/sub/s && echo d > build/sub/deeper/d && "
                "git add -f build/sub/s build/sub/deeper/d && git commit -qm forced && echo u > build/sub/untracked && "
                "mkdir -p build/other && echo o > build/other/o");
  ASSERT_TRUE(repo);
  keep_status_between_changes(*repo);
  auto status = repo_status(*repo);
  ASSERT_TRUE(status);
  ASSERT_EQ(status->dirty, 0u);
  auto kept = take_kept_status(*repo);
  ASSERT_TRUE(kept);
  // In the walk's order, which is the listing's.
  const std::string key = R"("tracked_ignored":[)";
  const auto from = kept->text.find(key);
  ASSERT_NE(from, std::string::npos) << kept->text;
  const std::string list = kept->text.substr(from + key.size(), kept->text.find(']', from) - from - key.size());
  std::set<std::string> entries;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find(',', at);
    entries.insert(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? list.size() : end + 1;
  }
  EXPECT_EQ(entries, (std::set<std::string>{R"("build/")", R"("build/forced")", R"("build/sub/")", R"("build/sub/s")",
                                            R"("build/sub/deeper/")", R"("build/sub/deeper/d")"}));
}

}  // namespace
}  // namespace qm::vault_repo
