#include <gtest/gtest.h>

#include <functional>

#include "core-lib/services/vault_repo/vault_repo.h"
#include "platform/testing/temp_dir.h"

namespace qm::vault_repo {
namespace {

using qm::testing::TempDir;

std::string git_out(VaultRepo& repo, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", "user.name=Person", "-c", "user.email=person@example.invalid"};
  all.insert(all.end(), args.begin(), args.end());
  auto out = run_git(repo, all);
  EXPECT_TRUE(out) << args.front() << ": " << (out ? "" : out.error().display());
  return out.value_or("");
}

// Every ref and what HEAD is, as git prints them.
std::string refs_and_head(VaultRepo& repo) {
  return git_out(repo, {"for-each-ref", "--format=%(refname) %(objectname)"}) +
         TempDir::read(repo.root() / ".git/HEAD");
}

struct PersonsCheckout {
  std::string name;
  std::function<void(VaultRepo&, const TempDir&)> away;
  std::string away_on;  // what checkout_away_from names
  std::function<void(VaultRepo&, const std::string& branch)> back;
};

// The person's own checkouts, each taken away from the branch vault sync
// keeps and back: while away nothing is committed anywhere and the note
// written meanwhile stays in the work tree; once back it is committed onto
// the kept branch.
TEST(CheckoutGuard, NothingIsCommittedWhileThePersonIsAwayAndAllOnceBack) {
  auto go_back = [](VaultRepo& repo, const std::string& branch) { git_out(repo, {"checkout", "-q", branch}); };
  const std::vector<PersonsCheckout> cases = {
      {"a detached HEAD",
       [](VaultRepo& r, const TempDir&) {
         git_out(r, {"checkout", "-q", "--detach", "HEAD~1"});
       },
       std::string(kDetachedHead), go_back},
      {"an older commit",
       [](VaultRepo& r, const TempDir&) {
         git_out(r, {"checkout", "-q", "HEAD~1"});
       },
       std::string(kDetachedHead), go_back},
      {"a branch of their own",
       [](VaultRepo& r, const TempDir&) {
         git_out(r, {"switch", "-q", "-c", "side"});
       },
       "side", go_back},
      {"a bisect that has not moved HEAD",
       [](VaultRepo& r, const TempDir&) {
         git_out(r, {"bisect", "start"});
       },
       "bisect",
       [](VaultRepo& r, const std::string&) {
         git_out(r, {"bisect", "reset"});
       }},
      {"a cherry-pick stopped by a conflict",
       [](VaultRepo& r, const TempDir& dir) {
         git_out(r, {"switch", "-q", "-c", "other", "HEAD~1"});
         dir.write("v/Notes/b.md", "theirs\n");
         git_out(r, {"add", "Notes/b.md"});
         git_out(r, {"commit", "-q", "-m", "other"});
         git_out(r, {"switch", "-q", "-"});
         (void)run_git(r, {"-c", "user.name=P", "-c", "user.email=p@example.invalid", "cherry-pick", "other"});
       },
       "cherry-pick",
       [](VaultRepo& r, const std::string&) {
         git_out(r, {"cherry-pick", "--abort"});
       }},
  };
  for (const PersonsCheckout& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("v/Notes/a.md", "a\n");
    auto opened = open_vault_repo(dir / "v");
    ASSERT_TRUE(opened) << opened.error().display();
    VaultRepo& repo = **opened;
    ASSERT_TRUE(commit_all(repo, "first").value_or(std::nullopt));
    dir.write("v/Notes/b.md", "b\n");
    ASSERT_TRUE(commit_all(repo, "second").value_or(std::nullopt));
    const std::string branch = checked_out_branch(repo).value_or("");
    ASSERT_FALSE(branch.empty());
    keep_to_branch(repo, branch);
    EXPECT_EQ(checkout_away_from(repo, branch), std::nullopt);

    c.away(repo, dir);
    const std::string before = refs_and_head(repo);
    dir.write("v/Notes/new.md", "written while away\n");
    EXPECT_EQ(checkout_away_from(repo, branch), c.away_on);
    auto refused = commit_all(repo, "vault-sync: 1 file(s) — 1 in Notes");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message().starts_with(kCheckoutAwayText)) << refused.error().display();
    EXPECT_FALSE(integrate_upstream(repo));
    EXPECT_EQ(refs_and_head(repo), before);

    c.back(repo, branch);
    EXPECT_EQ(TempDir::read(dir / "v/Notes/new.md"), "written while away\n");
    EXPECT_EQ(checkout_away_from(repo, branch), std::nullopt);
    auto made = commit_all(repo, "vault-sync: 1 file(s) — 1 in Notes");
    ASSERT_TRUE(made) << made.error().display();
    ASSERT_TRUE(*made);
    EXPECT_EQ(git_out(repo, {"rev-parse", branch}), **made + "\n");
    EXPECT_EQ(git_out(repo, {"show", branch + ":Notes/new.md"}), "written while away\n");
    EXPECT_EQ(checked_out_branch(repo), branch);
  }
}

TEST(CheckoutGuard, GitsOwnMarksNameTheOperation) {
  const std::vector<std::pair<std::string, std::string>> marks = {
      {"rebase-merge/", "rebase"},     {"rebase-apply/applying", "am"},     {"rebase-apply/", "rebase"},
      {"MERGE_HEAD", "merge"},         {"CHERRY_PICK_HEAD", "cherry-pick"}, {"REVERT_HEAD", "revert"},
      {"sequencer/todo", "sequencer"}, {"BISECT_START", "bisect"},
  };
  for (const auto& [mark, words] : marks) {
    SCOPED_TRACE(mark);
    TempDir dir;
    std::filesystem::create_directories(dir / "v");
    auto repo = open_vault_repo(dir / "v");
    ASSERT_TRUE(repo);
    EXPECT_EQ(git_state_in_progress(**repo), std::nullopt);
    if (mark.ends_with("/"))
      std::filesystem::create_directories(dir / "v/.git" / mark);
    else
      dir.write("v/.git/" + mark, "0000000000000000000000000000000000000000\n");
    EXPECT_EQ(git_state_in_progress(**repo), words);
    EXPECT_EQ(checkout_away_from(**repo, checked_out_branch(**repo).value_or("")), words);
  }
}

}  // namespace
}  // namespace qm::vault_repo
