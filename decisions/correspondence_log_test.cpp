#include "decisions/correspondence_log.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

using Entry = CorrespondenceEntry;

TEST(ParseCorrespondenceLog, EntriesTitlesAndEmptyBodies) {
  const std::string log =
      "# Correspondence with the accountant\r\n"
      "stray line before any entry\n"
      "## Sent · 2026-03-01T10:00:00+01:00\n"
      "\n"
      "Hello Anna,\n"
      "# dropped title\n"
      "#kept\n"
      "\n"
      "## Empty · 2026-03-02T10:00:00Z\n"
      "\n   \n"
      "##  Reply from accountant   \n"
      "Thanks.\n"
      "## x\n"
      "##\n"
      "## Sent  · a · b\n"
      "body\n";
  const std::vector<Entry> want{
      {"Sent", "Hello Anna,\n#kept", "2026-03-01T10:00:00+01:00"},
      {"Reply from accountant", "Thanks.", std::nullopt},
      {"x", "##", std::nullopt},
      {"Sent ", "body", "a · b"},
  };
  EXPECT_EQ(parse_correspondence_log(log), want);
  EXPECT_TRUE(parse_correspondence_log("").empty());
  EXPECT_TRUE(parse_correspondence_log("no headings\n").empty());
}

TEST(CorrespondenceKinds, RepliesSentLettersAndVoices) {
  const std::tuple<std::string, bool, bool, int> cases[] = {
      // head, reply, sent, voice
      {"reply from accountant", true, false, 2},
      {"Sent", false, true, 2},
      {"Received the papers", true, false, 2},
      {"Sent reply", true, false, 2},
      {"You", false, false, 1},
      {"you wrote", false, false, 1},
      {"What you said", false, false, 1},
      {"Your answer", false, false, 1},
      {"Your note", false, false, 0},
      {"Youth", false, false, 0},
      {"Note · sent", false, false, 0},
  };
  for (const auto& [head, reply, sent, voice] : cases) {
    EXPECT_EQ(is_reply_entry(head), reply) << head;
    EXPECT_EQ(is_sent_entry(head), sent) << head;
    EXPECT_EQ(entry_voice(head), voice) << head;
  }
  EXPECT_EQ(entry_kind("Sent · today"), "Sent");
  EXPECT_EQ(entry_kind("Sent"), "Sent");
}

TEST(AwaitingReply, TheLastLetterDecides) {
  const auto of = [](std::vector<std::string> heads) {
    std::vector<Entry> entries;
    for (auto& h : heads) entries.push_back({h, "x", std::nullopt});
    return awaiting_reply(entries);
  };
  EXPECT_TRUE(of({"Sent", "Reply", "Sent"}));
  EXPECT_FALSE(of({"Sent", "Reply"}));
  EXPECT_TRUE(of({"Sent", "You", "Note"}));
  EXPECT_FALSE(of({"You", "You said"}));
  EXPECT_FALSE(of({}));
}

TEST(EntryGist, QuotesAndPlainParagraphs) {
  EXPECT_EQ(leading_quote("> first\n>second\n\nThanks"), "first second");
  EXPECT_EQ(after_leading_quote("> first\n>second\n\nThanks\n> later"), "Thanks\n> later");
  EXPECT_EQ(leading_quote("Hi\n> no"), std::nullopt);
  EXPECT_EQ(leading_quote(">   \n> "), std::nullopt);
  EXPECT_EQ(after_leading_quote("Hi\n> no"), "Hi\n> no");

  const std::pair<std::string, std::string> cases[] = {
      {"> first\n> second\n\nclosing", "first second"},
      {"**Dear Anna,**\n\nThe rest", "Dear Anna,"},
      {"\n  \n- an *important* `code` word\nnext line\n\nlater", "an important code word next line"},
      {">  \n\n# Heading __here__", "Heading here"},
      {"- - ## deep", "deep"},
      {"", ""},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(entry_gist(body), want) << body;
}

}  // namespace
}  // namespace qm::decisions
