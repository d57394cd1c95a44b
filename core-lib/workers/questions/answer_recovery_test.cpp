#include "core-lib/workers/questions/answer_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core-lib/services/testing/persons_receipt.h"
#include "base/paths.h"
#include "decisions/card_frontmatter.h"
#include "platform/cpu_share.h"
#include "platform/stamped_folder.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::questions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using decisions::frontmatter_field;
using qm::testing::TempDir;

// 2026-05-08T10:00:00Z
const auto kRecoveryNow = std::chrono::system_clock::time_point(std::chrono::seconds(1778234400));

struct Started {
  RevivalRequest request;
  std::vector<fs::path> cards;
};

class Recovery : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string()); }
  // A card the person answered (with its receipt, unless `by_hand`).
  fs::path taken(std::string_view slug, std::string_view run, std::string_view extra,
                 std::string_view answered_at = "2026-05-08T09:00:00Z", bool by_hand = false) {
    const fs::path card =
        tmp_.write("Registry/me/questions/" + std::string(slug) + ".md",
                   "---\nslug: " + std::string(slug) +
                       "\nquestion: \"Which?\"\nstatus: answered\nasked_by: dreamer:weekly\nanswered_at: " +
                       std::string(answered_at) + "\nanswer: yes\ntaken_by_run: \"" + std::string(run) +
                       "\"\ntaken_on: \"" + base::machine_name() + "\"\n" + std::string(extra) + "---\n");
    if (!by_hand) qm::testing::give_persons_receipt(tmp_.path(), card);
    return card;
  }
  RecoveryEffects effects() {
    return RecoveryEffects{.list_sessions =
                               [this] {
                                 ++listed_;
                                 return Result<std::vector<std::string>>(std::vector<std::string>{"live-run"});
                               },
                           .session_done = [](std::string_view s) { return s == "done-run"; },
                           .find_agent = [] { return std::optional<std::string>("claude"); },
                           .now = [] { return kRecoveryNow; },
                           .steady_now = [] { return std::chrono::steady_clock::time_point(100h); },
                           .start_revive =
                               [this](const std::string&, const RevivalRequest& r, std::vector<fs::path> c) {
                                 started_.push_back({r, std::move(c)});
                               }};
  }
  void run() { recover_answers_taken_by_runs(tmp_ / "Registry", nullptr, last_revive_, effects(), mentions_); }

  TempDir tmp_;
  qm::testing::ScopedEnv env_;
  ReviveTimes last_revive_;
  TakenMentions mentions_;
  std::vector<Started> started_;
  int listed_ = 0;
};

TEST_F(Recovery, HandsOnLostAnswersMarksFinishedOnesAndGivesUpAfterTwo) {
  const fs::path lost = taken("a", "dead-run", "answered_by: \"user \"\n");
  const fs::path again = taken("b", "dead-run", "recovery_attempts: 1\n");
  const fs::path junk_count = taken("c", "dead-run", "recovery_attempts: lots\n");
  const fs::path given_up = taken("d", "dead-run", "recovery_attempts: 2\n");
  const fs::path finished = taken("e", "done-run", "");
  const fs::path live = taken("f", "live-run", "");
  const fs::path by_agent = taken("g", "dead-run", "answered_by: strategy\n");
  const fs::path by_hand = taken("l", "dead-run", "answered_by: user\n", "2026-05-08T09:00:00Z", true);
  const fs::path elsewhere = taken("h", "dead-run", "");
  {
    auto text = decisions::set_frontmatter_fields(TempDir::read(elsewhere), {{"taken_on", "\"other-machine\""}});
    tmp_.write("Registry/me/questions/h.md", *text);
  }
  const fs::path exactly_week = taken("i", "dead-run", "", "2026-05-01T10:00:00Z");
  const fs::path over_week = taken("j", "dead-run", "", "2026-05-01T09:59:59Z");

  run();
  ASSERT_EQ(started_.size(), 1u) << "one round, one revive";
  RevivalRequest weekly;
  weekly.cadence = "weekly";
  EXPECT_EQ(started_[0].request, weekly);
  std::set<fs::path> handed(started_[0].cards.begin(), started_[0].cards.end());
  EXPECT_EQ(handed, (std::set<fs::path>{lost, again, junk_count, exactly_week}));
  EXPECT_EQ(frontmatter_field(TempDir::read(lost), "recovery_attempts"), "1");
  EXPECT_EQ(frontmatter_field(TempDir::read(again), "recovery_attempts"), "2");
  EXPECT_EQ(frontmatter_field(TempDir::read(junk_count), "recovery_attempts"), "1");
  EXPECT_EQ(frontmatter_field(TempDir::read(given_up), "recovery_gave_up_at"), "2026-05-08T10:00:00Z");
  EXPECT_EQ(frontmatter_field(TempDir::read(finished), "run_ended_at"), "2026-05-08T10:00:00Z");
  for (const fs::path& untouched : {live, by_agent, by_hand, over_week}) {
    const std::string text = TempDir::read(untouched);
    EXPECT_EQ(frontmatter_field(text, "recovery_attempts"), std::nullopt) << untouched;
    EXPECT_EQ(frontmatter_field(text, "run_ended_at"), std::nullopt) << untouched;
  }
  EXPECT_EQ(frontmatter_field(TempDir::read(tmp_ / "Registry/me/questions/h.md"), "recovery_attempts"), std::nullopt);

  // Within the window of that revive, the next pass waits.
  started_.clear();
  taken("k", "dead-run", "");
  run();
  EXPECT_TRUE(started_.empty());
}

TEST_F(Recovery, WithoutATakenCardTmuxIsNotAsked) {
  tmp_.write("Registry/me/questions/open.md", "---\nslug: open\nstatus: open\n---\n");
  run();
  EXPECT_EQ(listed_, 0);
  EXPECT_TRUE(started_.empty());
}

// What a pass read of a card is kept by its stamp: a card taken by a run
// after the pass that read it open is found by the next.
TEST_F(Recovery, ACardTakenSinceTheLastPassIsFound) {
  tmp_.write("Registry/me/questions/a.md", "---\nslug: a\nstatus: open\n---\n");
  run();
  EXPECT_EQ(listed_, 0);
  const fs::path lost = taken("a", "dead-run", "");
  run();
  EXPECT_EQ(listed_, 1);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].cards, std::vector<fs::path>{lost});
}

// Through the stamps the watcher keeps of the same folders, a pass over
// thousands of cards at rest reads and stats none of them (each pass every
// three minutes listed and stat'ed them all: at 50,000 cards a quarter of a
// second of a core), and a card taken since is found all the same.
TEST(TakenMentions, APassOverCardsAtRestReadsNoneAndFindsOneTakenSince) {
  TempDir tmp;
  for (int n = 0; n < 5000; ++n)
    tmp.write("Registry/me/questions/c" + std::to_string(n) + ".md", "---\nslug: c\nstatus: open\n---\n");
  platform::StampedFolders stamps({.suffix = ".md", .follow_links = true});
  TakenMentions mentions(&stamps);
  EXPECT_TRUE(mentions.cards(tmp / "Registry").empty());
  const auto at_rest = [&] {
    const std::int64_t before = platform::thread_cpu_ns();
    const auto found = mentions.cards(tmp / "Registry");
    return std::pair(found, std::chrono::nanoseconds(platform::thread_cpu_ns() - before));
  };
  const auto [none, cost] = at_rest();
  EXPECT_TRUE(none.empty());
  // A listing and a stat of every card took some 10 ms of CPU here.
  EXPECT_LT(cost, 2ms);
  const fs::path card =
      tmp.write("Registry/me/questions/c42.md", "---\nslug: c\nstatus: answered\ntaken_by_run: \"dead-run\"\n---\n");
  EXPECT_EQ(mentions.cards(tmp / "Registry"), std::vector<fs::path>{card});
  fs::remove(card);
  EXPECT_TRUE(mentions.cards(tmp / "Registry").empty());
}

}  // namespace
}  // namespace qm::workers::questions
