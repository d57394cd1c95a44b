#include "desktop-app/inbox/questions_screen.h"

#include <gtest/gtest.h>

#include <fstream>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/reply_corpus.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

TEST(QuestionsScreenTest, PlacesAndTriage) {
  for (std::string p : {"2024", "2024-05", " 2024-13 "}) EXPECT_FALSE(card_unplaced(p)) << p;
  for (std::string p : {"2024-5", "2024-05-03", "2024-W18", "1990s", "  "}) EXPECT_TRUE(card_unplaced(p)) << p;
  EXPECT_TRUE(card_unplaced(std::nullopt));
  EXPECT_EQ(triage_phrase("login", "Accountant "), "from your accountant");
  EXPECT_EQ(triage_phrase("photos", std::nullopt), "needs your PC");
  EXPECT_EQ(triage_phrase("missing-doc", "agent"), "something to find");
  EXPECT_FALSE(triage_phrase("favour", std::nullopt));
  EXPECT_FALSE(triage_phrase("whatever", std::nullopt));
}

void write_question(const std::filesystem::path& folder, std::string_view slug, std::string_view fields) {
  std::ofstream(folder / (std::string(slug) + ".md"))
      << "---\nentity_type: question\nslug: " << slug << "\nquestion: Why " << slug << "?\nstatus: open\n"
      << fields << "---\n\nBody.\n";
}

TEST(QuestionsScreenTest, OpenCardsNewestFirstReadyToDraw) {
  qm::testing::TempDir tmp;
  StateTables tables;
  write_question(tmp.path(), "old", "asked_at: 2024-01-01T10:00\nkind: favour\nsuggested_actions: A | B | C | D\n");
  write_question(tmp.path(), "new", "asked_at: 2024-03-01T10:00\nkind: login\ncopy: true\nperiod: 2024-05\n");
  write_question(tmp.path(), "undated", "kind: allocation\nsuggested_actions: Yes => y\n");
  std::ofstream(tmp.path() / "done.md")
      << "---\nentity_type: question\nslug: done\nquestion: q\nstatus: answered\n---\n";
  const json::Value screen = codec::to_json_value(questions_screen_reply(tables, tmp.path()));
  EXPECT_EQ(screen.find("count")->as_i64(), 3);
  const auto& cards = screen.find("cards")->as_array();
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].find("slug")->as_string().view(), "new");
  EXPECT_FALSE(cards[0].find("unplaced")->as_bool());
  EXPECT_EQ(cards[0].find("off_reasons")->as_array().size(), 7u);
  EXPECT_EQ(cards[0].find("off_reasons")->as_array()[0].as_string().view(), "writing_ai");
  EXPECT_EQ(cards[0].find("answer_placeholder")->as_string().view(), "Answer \u2014 or hold to speak");
  EXPECT_EQ(cards[1].find("slug")->as_string().view(), "old");
  EXPECT_EQ(cards[1].find("suggested_actions")->as_array().size(), 3u);
  EXPECT_EQ(cards[1].find("answer_placeholder")->as_string().view(), "Or answer in your own words\u2026");
  EXPECT_TRUE(cards[1].find("triage_label")->is_null());
  EXPECT_EQ(cards[1].find("off_reasons")->as_array()[0].as_string().view(), "misunderstood");
  EXPECT_EQ(cards[2].find("slug")->as_string().view(), "undated");
  EXPECT_EQ(json::to_text(*cards[2].find("suggested_answers")), R"(["y"])");
  EXPECT_EQ(cards[2].find("answer_placeholder")->as_string().view(), "Or give me a rule instead\u2026");
  EXPECT_EQ(cards[2].find("send_label")->as_string().view(), "Send");
  EXPECT_EQ(json::to_text(codec::to_json_value(questions_screen_reply(tables, tmp.path() / "missing"))),
            R"({"cards":[],"count":0})");
}

// The screen's reply as the page receives it, against the captured corpus.
TEST(QuestionsScreenTest, RepliesAreTheCapturedBytes) {
  qm::testing::TempDir tmp;
  StateTables tables;
  fakes::ReplyCorpus corpus;
  corpus.add_reply("none", questions_screen_reply(tables, tmp.path()));
  write_question(tmp.path(), "old", "asked_at: 2024-01-01T10:00\nkind: favour\nsuggested_actions: A | B | C | D\n");
  write_question(tmp.path(), "new",
                 "asked_at: 2024-03-01T10:00\nkind: login\ncopy: true\nperiod: 2024-05\n"
                 "asked_by: Accountant\nnote: a note\nreview: again\n");
  write_question(tmp.path(), "undated", "kind: allocation\nsuggested_actions: Yes => y\n");
  corpus.add_reply("three", questions_screen_reply(tables, tmp.path()));
  corpus.expect_captured("questions_screen");
}

}  // namespace
}  // namespace qm::desktop
