// Strategy's last reply on a real vault folder: the note written for its
// reply cards, and the reply the app works out when a talk left none.
#include "core-lib/services/studios/strategy_replies.h"

#include <gtest/gtest.h>

#include "core-lib/services/studios/strategy_studio.h"
#include "core-lib/services/studios/studios.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

class StrategyReplies : public ::testing::Test {
 protected:
  StrategyReplies() {
    dir.write("Notes/lurewell/maps/rovu/map.md", "# Rovu\n");
    EXPECT_TRUE(ensure_strategy(vault(), "2026-03-14"));
    // Everything the studio was made with is older than the talk.
    for (const auto& entry : fs::recursive_directory_iterator(strategy()))
      fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  fs::path vault() const { return dir.path(); }
  fs::path strategy() const { return dir.path() / "Notes/lurewell/studios/strategy"; }
  // The talk starts an hour ago; what is written now falls inside it.
  Clock::time_point start = Clock::now() - std::chrono::hours(1);
  qm::testing::TempDir dir;
};

TEST_F(StrategyReplies, OnlyStrategyWithACharterKeepsALastReply) {
  dir.write("Notes/lurewell/studios/content/CHARTER.md", "---\nname: content\n---\n# Content\n");
  ASSERT_TRUE(write_studio_last_reply(vault(), "content", "2026-03-14T10:00:00+00:00", "q-x", "Hi"));
  EXPECT_FALSE(fs::exists(vault() / "Notes/lurewell/studios/content/last-reply.md"));

  ASSERT_TRUE(write_studio_last_reply(vault(), " strategy ", "2026-03-14T10:00:00+00:00", "q-20260314-hold",
                                      "Hold the\n price  until June."));
  EXPECT_EQ(qm::testing::TempDir::read(strategy() / "last-reply.md"),
            "---\nrecord: last-reply\nat: 2026-03-14T10:00:00+00:00\ncard: q-20260314-hold\n---\nHold the price "
            "until June.\n");
  ASSERT_TRUE(write_studio_last_reply(vault(), "strategy", "2026-03-15T10:00:00+00:00", std::nullopt, "Later."));
  const auto reply = read_last_reply(qm::testing::TempDir::read(strategy() / "last-reply.md"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->at, "2026-03-15T10:00:00+00:00");
  EXPECT_EQ(reply->card, std::nullopt);
  EXPECT_EQ(reply->text, "Later.");
  const auto studios = list_studios(vault());
  ASSERT_EQ(studios.size(), 2U);
  EXPECT_EQ(studios[0].last_reply, std::nullopt);
  ASSERT_TRUE(studios[1].last_reply);
  EXPECT_EQ(studios[1].last_reply->text, "Later.");

  // Without its charter, Strategy is no studio to write for.
  qm::testing::TempDir bare;
  ASSERT_TRUE(write_studio_last_reply(bare.path(), "strategy", "t", "q-x", "Hi"));
  EXPECT_FALSE(fs::exists(bare.path() / "Notes/lurewell/studios/strategy"));
}

TEST_F(StrategyReplies, AReplyIsWorkedOutOnlyWhenTheTalkLeftNone) {
  // Nothing changed during the talk: nothing to say.
  EXPECT_EQ(missing_reply(vault(), start), std::nullopt);

  // The newest brief changed during the talk gives its heading.
  dir.write("Notes/lurewell/studios/strategy/queue/2026-03-14-a.md", "---\nstatus: open\n---\n# Older talk\n");
  dir.write("Notes/lurewell/studios/strategy/queue/2026-03-15-b.md",
            "---\nstatus: done\n---\ntext\n# Prices for June\n");
  EXPECT_EQ(missing_reply(vault(), start), "Worked on \u201cPrices for June\u201d: nothing new for you yet.");

  // A log changed during the talk wins, its last entry without dash and date.
  struct Case {
    std::string log;
    std::optional<std::string> reply;
  };
  const Case cases[] = {
      {"# log\n\n- 2026-03-14 \u00b7 made by the app.\n- 2026-03-15 \u00b7 Hold the price until June.\n\n",
       "Hold the price until June."},
      {"# log\n- - Talked it over \u00b7 no change\n", "Talked it over \u00b7 no change"},
      {"# log\n- 2026-03-15, after a long talk \u00b7 no change\n", "2026-03-15, after a long talk \u00b7 no change"},
  };
  for (const Case& c : cases) {
    dir.write("Notes/lurewell/studios/strategy/log.md", c.log);
    EXPECT_EQ(missing_reply(vault(), start), c.reply) << c.log;
  }

  // A reply card written during the talk leaves nothing to add; one from
  // before it, or an `at` that is no time, does not count.
  ASSERT_TRUE(write_studio_last_reply(vault(), "strategy", "2000-01-01T00:00:00Z", "q-old", "Old."));
  EXPECT_TRUE(missing_reply(vault(), start));
  ASSERT_TRUE(write_studio_last_reply(vault(), "strategy", "yesterday", "q-odd", "Odd."));
  EXPECT_TRUE(missing_reply(vault(), start));
  ASSERT_TRUE(write_studio_last_reply(vault(), "strategy", "2999-01-01T00:00:00+00:00", "q-new", "New."));
  EXPECT_EQ(missing_reply(vault(), start), std::nullopt);
}

TEST(StrategyRepliesWithoutStudio, NoStrategyNoReply) {
  qm::testing::TempDir dir;
  dir.write("Notes/lurewell/studios/strategy/log.md", "- 2026-03-15 \u00b7 Hi.\n");
  EXPECT_EQ(missing_reply(dir.path(), Clock::now() - std::chrono::hours(1)), std::nullopt);
}

}  // namespace
}  // namespace qm::services
