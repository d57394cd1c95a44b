#include "core-lib/services/vault_repo/vault_repo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_repo {
namespace {

using qm::testing::TempDir;

std::unique_ptr<VaultRepo> open_ok(const std::filesystem::path& root) {
  auto repo = open_vault_repo(root);
  if (!repo) ADD_FAILURE() << repo.error().display();
  return repo ? std::move(*repo) : nullptr;
}

TEST(VaultRepo, CreatesARepositoryOnlyInAnExistingUnversionedFolder) {
  TempDir dir;
  auto missing = open_vault_repo(dir / "unmounted");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "cannot init a repository at " + (dir / "unmounted").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "unmounted"));

  dir.write("broken/.git", "gitdir: /nowhere\n");
  EXPECT_FALSE(open_vault_repo(dir / "broken"));
  EXPECT_EQ(TempDir::read(dir / "broken/.git"), "gitdir: /nowhere\n");

  std::filesystem::create_directories(dir / "vault");
  auto repo = open_ok(dir / "vault");
  ASSERT_TRUE(repo);
  auto status = repo_status(*repo);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->branch.has_value());
  EXPECT_FALSE(status->head);
}

TEST(VaultRepo, CommitsEverythingButHugeUntrackedAndLfsFiles) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write("Notes/a.md", "---\nk: v\n---\n");
  dir.write(".gitattributes", "*.bin filter=lfs\n");
  dir.write("Media/big.bin", "lfs");
  {
    // A sparse file: its size is over the limit without using the disk.
    std::ofstream(dir / "huge.mov").put('x');
    std::filesystem::resize_file(dir / "huge.mov", kLargeFileLimit + 1);
  }
  auto first = commit_all(*repo, "first");
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_TRUE(*first);
  EXPECT_EQ(first->value().size(), 40u);
  auto paths = changed_paths(*repo);
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, std::vector<std::string>{"huge.mov"});  // LFS file left out of the listing
  auto again = commit_all(*repo, "again");
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);  // nothing new to commit

  dir.write("Notes/a.md", "---\nk: w\n---\n");
  std::filesystem::remove(dir / ".gitattributes");
  auto status = repo_status(*repo);
  ASSERT_TRUE(status);
  // a.md, the deleted .gitattributes and huge.mov; big.bin stays an LFS file
  // while the index still holds the attributes.
  EXPECT_EQ(status->dirty, 3u);
}

TEST(VaultRepo, ManagedBlocksKeepThePersonsLinesAndTheHookIsExecutable) {
  TempDir dir;
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo);
  dir.write(".gitignore", "mine\n  Notes/status/vault.md  \nlast");
  dir.write("Notes/questions/reviews/r.md", "r");
  dir.write("Notes/transcriptions/inbox.md", "i");
  ASSERT_TRUE(commit_all(*repo, "tracked before"));
  const std::vector<std::string> patterns = {"Notes/transcriptions/inbox.md", "Notes/status/vault.md",
                                             "Notes/questions/reviews/"};
  // Links planted at the names a careless writer would take beside the file.
  TempDir elsewhere;
  const std::filesystem::path secret = elsewhere.write("secret", "keep");
  for (std::string_view name : {".gitignore.app-tmp", ".gitattributes.app-tmp"})
    std::filesystem::create_symlink(secret, dir / name);
  auto taken = update_ignore_block(*repo, dir.path(), patterns);
  ASSERT_TRUE(taken) << taken.error().display();
  EXPECT_EQ(*taken, 2u);
  EXPECT_EQ(TempDir::read(dir / ".gitignore"),
            "mine\n  Notes/status/vault.md  \nlast\n"
            "# >>> managed by the app: documents each app writes for its own phone\n"
            "Notes/transcriptions/inbox.md\nNotes/questions/reviews/\n# <<< managed by the app\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "Notes/questions/reviews/r.md"));
  EXPECT_EQ(update_ignore_block(*repo, dir.path(), patterns).value_or(99), 0u);

  dir.write(".gitattributes", "*.png binary\n# >>> managed by the app: old words\nold\n# <<< managed by the app\n");
  ASSERT_TRUE(update_merge_rule(*repo, dir.path()));
  EXPECT_EQ(TempDir::read(dir / ".gitattributes"),
            "*.png binary\n# >>> managed by the app: files it regenerates resolve to either side\n"
            "Notes/life/people/INDEX.md merge=app-regenerated\nRegistry/*/cloud/**/*.md merge=app-regenerated\n"
            "Registry/*/devices/**/*.md merge=app-regenerated\nRegistry/*/sources/*.md merge=app-regenerated\n"
            "Notes/questions/reviews/*.md merge=app-regenerated\n# <<< managed by the app\n");
  EXPECT_EQ(TempDir::read(secret), "keep");
  EXPECT_EQ(run_git(*repo, {"config", "merge.app-regenerated.driver"}).value_or(""), "true\n");

  ASSERT_TRUE(set_pre_rebase_hook(*repo, true, "'/opt/q d'"));
  const auto hook = dir / ".git/hooks/pre-rebase";
  EXPECT_NE(TempDir::read(hook).find("run: '/opt/q d' tool vault_sync"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(hook.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_TRUE(set_pre_rebase_hook(*repo, false, "x"));
  EXPECT_FALSE(std::filesystem::exists(hook));
  dir.write(".git/hooks/pre-rebase", "#!/bin/sh\nexit 0\n");  // the person's own
  ASSERT_TRUE(set_pre_rebase_hook(*repo, true, "x"));
  EXPECT_EQ(TempDir::read(hook), "#!/bin/sh\nexit 0\n");
}

TEST(VaultRepo, GitRunsInEnglishWithoutPromptsAndReportsItsErrors) {
  TempDir dir;
  qm::testing::ScopedEnv env;
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "de_DE.UTF-8");
  auto repo = open_ok(dir.path());
  ASSERT_TRUE(repo && repo->git());
  auto out = run_git(*repo, {"-c", "alias.envdump=!env", "envdump"});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_NE(out->find("\nLC_ALL=C\n"), std::string::npos);
  EXPECT_NE(out->find("GIT_TERMINAL_PROMPT=0"), std::string::npos);
  EXPECT_EQ(out->find("LANGUAGE="), std::string::npos);
  auto bad = run_git(*repo, {"rev-parse", "--verify", "nothing-here"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "git rev-parse --verify nothing-here: fatal: Needed a single revision");
  auto slow = run_git_with_limit(*repo, {"-c", "alias.wait=!sleep 5", "wait"}, std::chrono::milliseconds(200));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().display(), "git -c alias.wait=!sleep 5 wait took longer than 0s and was stopped");
}

TEST(VaultRepo, RemoteAddressIsShownWithoutCredentials) {
  EXPECT_EQ(url_without_credentials("https://ada:secret@example.org/v.git"), "https://example.org/v.git");
  EXPECT_EQ(url_without_credentials("ssh://git@host/v.git"), "ssh://host/v.git");
  EXPECT_EQ(url_without_credentials("git@host:v.git"), "git@host:v.git");
  EXPECT_EQ(url_without_credentials("/srv/v.git"), "/srv/v.git");
}

}  // namespace
}  // namespace qm::vault_repo
