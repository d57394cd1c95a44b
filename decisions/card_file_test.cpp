#include "decisions/card_file.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "decisions/card_frontmatter.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::decisions {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteCardFile, ReplacesOnlyTheTextItWasComputedFrom) {
  TempDir tmp;
  const fs::path card = tmp / "q.md";
  ASSERT_TRUE(write_card_file(card, std::nullopt, "v1"));
  EXPECT_EQ(TempDir::read(card), "v1");
  fs::permissions(card, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

  ASSERT_TRUE(write_card_file(card, "v1", "v2"));
  EXPECT_EQ(TempDir::read(card), "v2");
  EXPECT_EQ(fs::status(card).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);

  // The person edited the card in between: nothing is written.
  const auto stale = write_card_file(card, "v1", "v3");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().display(), card_changed_text(card));
  EXPECT_EQ(TempDir::read(card), "v2");
  // A new card is not written over one that appeared meanwhile.
  EXPECT_FALSE(write_card_file(card, std::nullopt, "v4"));
  // A card that went away is not brought back.
  fs::remove(card);
  EXPECT_FALSE(write_card_file(card, "v2", "v5"));
  EXPECT_FALSE(fs::exists(card));
  EXPECT_EQ(entries(tmp.path()), 0u);
}

constexpr int kWriters = 4;
constexpr int kRounds = 200;

// Runs `round` kRounds times in each of kWriters forked processes at once;
// gives the number of rounds each reported as written (its exit status).
std::vector<int> race(const std::function<bool(int writer, int round)>& round) {
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = ::fork();
    if (child == 0) {
      int written = 0;
      for (int r = 0; r < kRounds; ++r) written += round(w, r) ? 1 : 0;
      ::_exit(written);
    }
    children.push_back(child);
  }
  std::vector<int> written;
  for (pid_t child : children) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      ADD_FAILURE() << "a writer did not finish";
      continue;
    }
    written.push_back(WEXITSTATUS(status));
  }
  return written;
}

// The card after a counted round: the count one up and the round's line
// added to the body.
std::string counted(std::string_view card, int writer, int round) {
  const int count = std::stoi(frontmatter_field(card, "count").value_or("0"));
  return *set_frontmatter_fields(card, {{"count", std::to_string(count + 1)}}) +
         fmt::format("- {} {}\n", writer, round);
}

size_t body_lines(std::string_view card) { return static_cast<size_t>(std::count(card.begin(), card.end(), '\n')) - 3; }

TEST(WriteCardFile, ConcurrentWritersNeverLoseAnUpdateReportedAsWritten) {
  TempDir tmp;
  const fs::path card = tmp / "q.md";
  ASSERT_TRUE(write_card_file(card, std::nullopt, "---\ncount: 0\n---\n"));
  const auto written = race([&](int w, int r) {
    const auto before = platform::read_file(card);
    return before && write_card_file(card, *before, counted(*before, w, r)).has_value();
  });
  int total = 0;
  for (int n : written) total += n;
  EXPECT_GT(total, 0);
  const std::string after = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(after, "count"), std::to_string(total)) << after;
  EXPECT_EQ(body_lines(after), static_cast<size_t>(total));
  EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(UpdateCardFile, ConcurrentWritersEachBuildOnTheLastWrite) {
  TempDir tmp;
  const fs::path card = tmp / "cards" / "q.md";
  const auto written = race([&](int w, int r) {
    auto done = update_card_file(card, [&](std::optional<std::string_view> now) -> Result<std::optional<std::string>> {
      return counted(now.value_or("---\ncount: 0\n---\n"), w, r);
    });
    return done && *done;
  });
  EXPECT_EQ(written, std::vector<int>(kWriters, kRounds));
  const std::string after = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(after, "count"), std::to_string(kWriters * kRounds)) << after;
  for (int w = 0; w < kWriters; ++w) {
    for (int r = 0; r < kRounds; ++r) EXPECT_NE(after.find(fmt::format("- {} {}\n", w, r)), std::string::npos);
  }
  EXPECT_EQ(entries(card.parent_path()), 1u);
}

TEST(UpdateCardFile, LeavesTheCardWhenTheChangeSaysSoOrFails) {
  TempDir tmp;
  const fs::path card = tmp.write("q.md", "v1");
  auto kept = update_card_file(card, [](auto) -> Result<std::optional<std::string>> { return std::nullopt; });
  ASSERT_TRUE(kept);
  EXPECT_FALSE(*kept);
  auto refused = update_card_file(card, [](auto) -> Result<std::optional<std::string>> { return fail("no"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "no");
  EXPECT_EQ(TempDir::read(card), "v1");
  EXPECT_EQ(entries(tmp.path()), 1u);
}

TEST(UpdateCardFile, AnEditBetweenReadAndRenameIsKeptAndTheChangeAppliedOnIt) {
  TempDir tmp;
  const fs::path card = tmp.write("q.md", "---\nstatus: answered\n---\nbody\n");
  int calls = 0;
  auto stamped = update_card_file(card, [&](std::optional<std::string_view> now) -> Result<std::optional<std::string>> {
    // The person saves the card while the first change is being computed.
    if (++calls == 1) std::ofstream(card) << "---\nstatus: answered\nanswer: edited\n---\nbody\n";
    return set_frontmatter_fields(*now, {{"picked_up_at", "\"2026-05-01T09:30:12Z\""}});
  });
  ASSERT_TRUE(stamped) << stamped.error().display();
  EXPECT_TRUE(*stamped);
  EXPECT_EQ(calls, 2);
  const std::string after = TempDir::read(card);
  EXPECT_EQ(frontmatter_field(after, "answer"), "edited") << after;
  EXPECT_EQ(frontmatter_field(after, "picked_up_at"), "2026-05-01T09:30:12Z") << after;

  // A card that changes on every try is left as the last editor wrote it.
  int edits = 0;
  auto busy = update_card_file(card, [&](std::optional<std::string_view> now) -> Result<std::optional<std::string>> {
    std::ofstream(card) << "edit " + std::to_string(++edits);
    return std::string(*now) + "x";
  });
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().display(), card_changed_text(card));
  EXPECT_EQ(TempDir::read(card), "edit " + std::to_string(edits));
}

TEST(UpdateCardFile, NeverWritesThroughALink) {
  TempDir tmp;
  const fs::path target = tmp.write("elsewhere/secret.md", "---\nkeep: me\n---\n");
  const fs::path card = tmp / "cards" / "q.md";
  fs::create_directories(card.parent_path());
  fs::create_symlink(target, card);
  bool asked = false;
  const auto change = [&](std::optional<std::string_view>) -> Result<std::optional<std::string>> {
    asked = true;
    return std::string("---\nstatus: answered\n---\n");
  };
  const auto updated = update_card_file(card, change);
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().display(), card_is_link_text(card));
  EXPECT_FALSE(asked);
  const auto written = write_card_file(card, "---\nkeep: me\n---\n", "---\nstatus: answered\n---\n");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().display(), card_is_link_text(card));
  EXPECT_TRUE(fs::is_symlink(card));
  EXPECT_EQ(TempDir::read(target), "---\nkeep: me\n---\n");
  // A link to nowhere is not followed to make a new file either.
  fs::remove(card);
  fs::create_symlink(tmp / "elsewhere" / "new.md", card);
  EXPECT_FALSE(write_card_file(card, std::nullopt, "x"));
  EXPECT_FALSE(fs::exists(tmp / "elsewhere" / "new.md"));
  EXPECT_EQ(entries(card.parent_path()), 1u);
  EXPECT_EQ(entries(target.parent_path()), 1u);
}

}  // namespace
}  // namespace qm::decisions
