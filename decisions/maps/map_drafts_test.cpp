#include "decisions/maps/map_drafts.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace qm::decisions::maps {
namespace {

constexpr std::string_view kDraftsMap = "Notes/lurewell/maps/shop/";

std::string draft(std::string_view fields) { return fmt::format("---\nrecord: draft\n{}\n---\nHello.\n", fields); }

VaultFileSet with_map(std::initializer_list<std::pair<std::string_view, std::string>> files) {
  VaultFileSet set;
  set[std::string(kDraftsMap) + "map.md"] = "---\nrecord: map\n---\n";
  for (const auto& [rel, text] : files) set[std::string(kDraftsMap) + std::string(rel)] = text;
  return set;
}

std::vector<std::string> draft_messages(const DraftsView& view) {
  std::vector<std::string> out;
  for (const DraftProblem& p : view.problems)
    out.push_back(fmt::format("{}{}: {}", p.file.substr(kDraftsMap.size()), p.line ? fmt::format(":{}", *p.line) : "",
                              p.message));
  return out;
}

std::vector<std::string> slugs(const std::vector<Draft>& drafts) {
  std::vector<std::string> out;
  for (const Draft& d : drafts) out.push_back(d.slug);
  return out;
}

TEST(MapDrafts, NoViewWithoutMapFile) {
  VaultFileSet set;
  set[std::string(kDraftsMap) + "drafts/a.md"] = draft("party: ada\nstatus: proposed");
  EXPECT_FALSE(read_map_drafts(set, "shop"));
}

TEST(MapDrafts, ReadsDraftsOfBothFoldersOnly) {
  const auto view = read_map_drafts(
      with_map({{"drafts/2025-03-04-launch.md", draft("party: \nasset: logo\nstatus: proposed\nchannel: mail")},
                {"drafts/launch.md", draft("party: ada\nstatus: proposed")},
                {"drafts/2025-3-04-x.md", draft("party: bo\nstatus: proposed")},
                {"drafts/later.md", draft("party: cy\nstatus: Proposed")},
                {"drafts/none.md", draft("party: di")},
                {"drafts/deep/x.md", draft("party: ed\nstatus: proposed")},
                {"drafts/x.txt", draft("party: fa\nstatus: proposed")},
                {"drafts/md", draft("party: ga\nstatus: proposed")},
                {"notes/y.md", draft("party: hu\nstatus: proposed")},
                {"campaigns/both.md", draft("party: a\nasset: b")},
                {"campaigns/neither.md", draft("channel: mail")},
                {"campaigns/b.md", "---\nrecord: draft_batch\n---\n"},
                {"drafts/odd.md", "no front matter"}}),
      "shop");
  ASSERT_TRUE(view);
  EXPECT_EQ(slugs(view->unbatched), (std::vector<std::string>{"2025-3-04-x", "launch", "2025-03-04-launch"}));
  EXPECT_EQ(view->unbatched[2].subject_kind, "asset");
  EXPECT_EQ(view->unbatched[2].subject, "logo");
  EXPECT_EQ(view->unbatched[2].date, "2025-03-04");
  EXPECT_EQ(view->unbatched[2].channel, "mail");
  EXPECT_EQ(draft_messages(*view), (std::vector<std::string>{
                                       "campaigns/b.md: `record: draft_batch` in campaigns/: a draft or a draft_batch",
                                       "campaigns/both.md: a draft names both `party:` and `asset:`; it is for one",
                                       "campaigns/neither.md: a draft names no `party:` or `asset:`",
                                       "drafts/odd.md: `record: ?` in drafts/: a draft or a draft_batch",
                                   }));
}

TEST(MapDrafts, SharedSlugIsAProblemPerFileAndLinksFindCampaigns) {
  const auto view = read_map_drafts(
      with_map({{"drafts/hi.md", draft("party: ada\nstatus: sent")},
                {"campaigns/hi.md", draft("party: bo\nstatus: sent")},
                {"drafts/batch.md", "---\nrecord: draft_batch\n---\n## Drafts\n1. [[hi]] \u2014 both\n"}}),
      "shop");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->problems.size(), 2u);
  ASSERT_EQ(view->batches.size(), 1u);
  ASSERT_TRUE(view->batches[0].items[0].found);
  EXPECT_EQ(view->batches[0].items[0].found->subject, "bo");
  EXPECT_TRUE(batch_is_settled(view->batches[0]));
}

TEST(MapDrafts, BatchListLinesAndTheirProblems) {
  const std::string batch =
      "---\nrecord: draft_batch\nstatus: open\n---\n"  // lines 1-4
      "## Drafts\n"                                    // 5
      "2. [[drafts/a.md|Ada's note]] \u2014 first\n"   // 6: order problem, item kept
      "2) [[b]] \u2014 bad number\n"                   // 7
      "3. b \u2014 no link\n"                          // 8
      "3. [[b \u2014 unclosed\n"                       // 9
      "3. [[b]] -\n"                                   // 10: no reason
      "3. [[a]] \u2013 again\n"                        // 11: listed twice, order problem
      "4. [[ghost]] - who\n"                           // 12
      "## Feedback\n"                                  // 13
      "- all: shorter \u2014 source: transcript:memo-1\n"
      "- 7: what item \u2014 source: transcript:memo-1\n"
      "- two: x \u2014 source: transcript:memo-1\n"
      "- no colon here\n"
      "- 1: no source\n"
      "- 1:  \u2014 source: transcript:m\n"
      "- 1: x \u2014 source: nowhere\n";
  const auto view = read_map_drafts(
      with_map({{"drafts/a.md", draft("party: ada\nstatus: proposed")}, {"drafts/batch.md", batch}}), "shop");
  ASSERT_TRUE(view);
  ASSERT_EQ(view->batches.size(), 1u);
  const Batch& b = view->batches[0];
  EXPECT_EQ(b.slug, "batch");
  ASSERT_EQ(b.items.size(), 3u);
  EXPECT_EQ(b.items[0].draft, "a");
  EXPECT_EQ(b.items[0].number, 2u);
  EXPECT_EQ(b.items[0].why, "first");
  EXPECT_TRUE(b.items[0].found);
  EXPECT_FALSE(b.items[2].found);
  ASSERT_EQ(b.feedback.size(), 2u);
  EXPECT_EQ(b.feedback[0].item, std::nullopt);
  EXPECT_EQ(b.feedback[0].remark, "shorter");
  EXPECT_EQ(b.feedback[0].source.scheme, "transcript");
  EXPECT_EQ(b.feedback[1].item, 7u);
  EXPECT_EQ(draft_messages(*view),
            (std::vector<std::string>{
                "drafts/batch.md:6: item 2 should be 1: the list is numbered in order",
                "drafts/batch.md:7: a `## Drafts` line is `<n>. [[<draft>]] \u2014 why it is here`",
                "drafts/batch.md:8: item 3 does not link a draft as `[[<draft file name>]]`",
                "drafts/batch.md:9: item 3: `[[` with no `]]`",
                "drafts/batch.md:10: item 3 does not say why it is where it is",
                "drafts/batch.md:11: item 3 should be 2: the list is numbered in order",
                "drafts/batch.md:11: `a` is listed twice",
                "drafts/batch.md:12: item 4 should be 3: the list is numbered in order",
                "drafts/batch.md:12: `[[ghost]]` names no draft on this map",
                "drafts/batch.md:15: feedback about 7, which the list does not have",
                "drafts/batch.md:16: feedback is about `two`: a number in the list, or `all`",
                "drafts/batch.md:17: feedback is `- <number or all>: <remark> \u2014 source: \u2026`",
                // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one expected message, too long for a line
                "drafts/batch.md:18: feedback cites where the remark came from (`\u2014 source: transcript:<memo>` "
                "for a voice memo)",
                "drafts/batch.md:19: empty feedback",
                "drafts/batch.md:20: source `nowhere` has no scheme (mail:, url:, \u2026)",
                "drafts/batch.md: the batch has feedback, so it is `status: answered`",
            }));
  // A proposed draft listed by an open batch is batched.
  EXPECT_TRUE(view->unbatched.empty());
}

TEST(MapDrafts, DoneBatchesReleaseTheirDraftsAndAreNeverSettled) {
  const std::string listing = "## Drafts\n1. [[a]] \u2014 why\n## Feedback\n- all: fine \u2014 source: transcript:m\n";
  const auto view =
      read_map_drafts(with_map({{"drafts/a.md", draft("party: ada\nstatus: proposed")},
                                {"drafts/b1.md", "---\nrecord: draft_batch\nstatus: done\n---\n" + listing},
                                {"drafts/b2.md", "---\nrecord: draft_batch\nstatus: maybe\n---\n## drafts\n"}}),
                      "shop");
  ASSERT_TRUE(view);
  EXPECT_EQ(slugs(view->unbatched), std::vector<std::string>{"a"});
  EXPECT_FALSE(batch_is_settled(view->batches[0]));  // done
  EXPECT_FALSE(batch_is_settled(view->batches[1]));  // no items
  EXPECT_EQ(view->batches[1].status, "open");
  EXPECT_EQ(draft_messages(*view),
            std::vector<std::string>{"drafts/b2.md: batch `status: maybe` is open, answered or done"});

  Batch pending{.slug = "b", .file = "f", .status = "open", .items = {{1, "a", "w", Draft{}}}, .feedback = {}};
  EXPECT_FALSE(batch_is_settled(pending));  // the draft has no status
  pending.items[0].found->status = "proposed";
  EXPECT_FALSE(batch_is_settled(pending));
  pending.items[0].found->status = "sent";
  EXPECT_TRUE(batch_is_settled(pending));
}

TEST(MapDrafts, OverAHundredItemsIsOneProblem) {
  std::string batch = "---\nrecord: draft_batch\n---\n## Drafts\n";
  for (int n = 1; n <= 101; ++n) batch += fmt::format("{}. [[d{}]] \u2014 why\n", n, n);
  VaultFileSet set = with_map({{"drafts/batch.md", batch}});
  for (int n = 1; n <= 101; ++n) set[fmt::format("{}drafts/d{}.md", kDraftsMap, n)] = draft("party: p\nstatus: sent");
  const auto view = read_map_drafts(set, "shop");
  ASSERT_TRUE(view);
  EXPECT_EQ(view->batches[0].items.size(), 101u);
  EXPECT_EQ(draft_messages(*view), std::vector<std::string>{"drafts/batch.md: 101 drafts: a batch holds at most 100"});
}

}  // namespace
}  // namespace qm::decisions::maps
