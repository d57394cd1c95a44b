#include "core-lib/workers/questions/run_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core-lib/services/testing/persons_receipt.h"
#include "decisions/card_frontmatter.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::workers::questions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using decisions::frontmatter_field;
using qm::testing::TempDir;

// 2026-05-01T10:00:00Z
const auto kRunEndNow = std::chrono::system_clock::time_point(std::chrono::seconds(1777629600));
constexpr std::string_view kRun = "tf-dreamer-weekly-vx-1";

std::string taken(std::string_view slug, std::string_view extra) {
  return "---\nslug: " + std::string(slug) + "\nquestion: \"Which one?\"\nstatus: answered\nanswer: \"The " +
         std::string(slug) + "\"\n" + std::string(extra) + "---\n\n# Question\n";
}

TEST(RunEnd, MarksEachCardTheRunTookOnce) {
  TempDir tmp;
  const fs::path registry = tmp / "Registry";
  const fs::path a = tmp.write("Registry/me/questions/a.md", taken("a", "taken_by_run: \"tf-dreamer-weekly-vx-1\"\n"));
  const fs::path b = tmp.write("Registry/me/questions/b.md", taken("b",
                                                                   "taken_by_run: tf-dreamer-weekly-vx-1\n"
                                                                   "run_ended_at: \"2026-04-30T08:00:00Z\"\n"));
  const fs::path other = tmp.write("Registry/you/questions/c.md", taken("c", "taken_by_run: TF-DREAMER-WEEKLY-VX-1\n"));
  const fs::path body =
      tmp.write("Registry/me/questions/d.md", "no front matter; taken_by_run: tf-dreamer-weekly-vx-1\n");
  const std::string other_before = TempDir::read(other), body_before = TempDir::read(body);

  EXPECT_EQ(mark_run_ended_on_cards(registry, kRun, kRunEndNow), 1u);
  EXPECT_EQ(frontmatter_field(TempDir::read(a), "run_ended_at"), "2026-05-01T10:00:00Z");
  EXPECT_EQ(frontmatter_field(TempDir::read(b), "run_ended_at"), "2026-04-30T08:00:00Z");
  EXPECT_EQ(TempDir::read(other), other_before);
  EXPECT_EQ(TempDir::read(body), body_before);
  EXPECT_EQ(mark_run_ended_on_cards(registry, kRun, kRunEndNow + 1h), 0u);
  EXPECT_EQ(mark_run_ended_on_cards(registry, "", kRunEndNow), 0u);
}

TEST(RunEnd, AnswersTypedInTheLastTwoMinutesAreShownOnceBeforeTheRunEnds) {
  TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (tmp.path() / "config").string());
  const fs::path q = tmp / "vault/Registry/me/questions";
  // Answered by the person (with the receipt) unless `by_hand`.
  const auto picked = [&](std::string_view slug, std::string_view at, std::string_view by = kRun,
                          bool by_hand = false) {
    const fs::path card =
        tmp.write("vault/Registry/me/questions/" + std::string(slug) + ".md",
                  taken(slug, "answered_at: 2026-05-01T09:50:00Z\npicked_up_at: \"" + std::string(at) +
                                  "\"\npicked_up_by: \"" + std::string(by) + "\"\n"));
    if (!by_hand) qm::testing::give_persons_receipt(tmp / "vault", card);
  };
  picked("b", "2026-05-01T09:58:00Z");              // 120 s: shown
  picked("a", "2026-05-01T09:59:30Z");              // shown, sorted first
  picked("c", "2026-05-01T09:57:59Z");              // 121 s: too old
  picked("d", "2026-05-01T09:59:30Z", "other");     // another run
  picked("g", "2026-05-01T09:59:30Z", kRun, true);  // written by the round itself
  tmp.write("vault/Registry/me/questions/e.MD",
            taken("e", "picked_up_at: \"2026-05-01T09:59:30Z\"\npicked_up_by: tf-dreamer-weekly-vx-1\n"));
  tmp.write("vault/Registry/me/questions/sub/f.md",
            taken("f", "picked_up_at: \"2026-05-01T09:59:30Z\"\npicked_up_by: tf-dreamer-weekly-vx-1\n"));

  const auto found = answers_picked_up_at_run_end(q, kRun, kRunEndNow);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].slug, "a");
  EXPECT_EQ(found[1].slug, "b");
  const auto notice = run_end_answer_notice(found, kRunEndNow);
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->starts_with("Not ended: an answer arrived in this session while you were finishing"));
  const auto first = notice->find("they answered: \"The a\"");
  const auto second =
      notice->find("\n\n[Answer received from the user] You asked: \"Which one?\" \u2014 they answered: \"The b\"");
  EXPECT_NE(first, std::string::npos) << *notice;
  EXPECT_NE(second, std::string::npos) << *notice;
  EXPECT_LT(first, second);
  EXPECT_EQ(frontmatter_field(TempDir::read(q / "a.md"), "seen_at_completion"), "2026-05-01T10:00:00Z");

  // The second try to end finds nothing and lets the run end.
  EXPECT_TRUE(answers_picked_up_at_run_end(q, kRun, kRunEndNow).empty());
  EXPECT_EQ(run_end_answer_notice({}, kRunEndNow), std::nullopt);
}

}  // namespace
}  // namespace qm::workers::questions
