#include "desktop-app/books/books_letter.h"

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "desktop-app/testing/chosen_vault.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

std::string letter_text(const json::Value* v) {
  return v && v->is_string() ? std::string(v->as_string().view()) : "<none>";
}

TEST(BooksLetter, TheDraftKeepsItsHeadersNotesAndBodyApart) {
  const LetterDraft draft = read_letter_draft(
      "---\nsubject: \"Q1\"\nto: Rudi &lt;rudi@vizu.example&gt;\n---\n"
      "# Letter to the accountant\n"
      "**Subject:** March\n"
      "Cc: ada@example.org\n"
      "> Check the rent line before sending\n"
      ">\n"
      "Attachments: 3 files\n"
      "Hi Rudi,\n"
      "\n"
      "> quoted inside the letter stays\n"
      "---\n"
      "Thanks\n");
  EXPECT_EQ(draft.subject, "Q1");
  EXPECT_EQ(draft.to, "Rudi <rudi@vizu.example>");
  EXPECT_EQ(draft.cc, "ada@example.org");
  EXPECT_EQ(draft.notes, "Check the rent line before sending\n3 files");
  EXPECT_EQ(draft.body, "Hi Rudi,\n\n> quoted inside the letter stays\nThanks");
}

TEST(BooksLetter, AShortBodyDrawsTheSkeletonAndALongOneIsWritten) {
  LetterDraft draft;
  draft.body = std::string(23, 'x');
  LetterFields f = letter_fields(draft, "", "March 2025", std::nullopt);
  EXPECT_EQ(letter_text(codec::to_json_value(f.prose).find("kind")), "skeleton");
  EXPECT_EQ(letter_text(codec::to_json_value(f.prose).find("greeting")), "Hello,");
  EXPECT_EQ(f.subject, "March 2025");
  EXPECT_EQ(f.letter_markdown, "");
  EXPECT_EQ(f.recipient_line, std::nullopt);

  draft.body = "Dear Rudi,\n\nThe **Total** is __due__ &amp; paid.\n\n<!-- filling in -->\n\n- one more";
  f = letter_fields(draft, "Acme Ltd", "March 2025", std::string("Rudi Vizu (Vizu & Co)"));
  EXPECT_EQ(f.subject, "Acme Ltd \u2014 March 2025");
  EXPECT_EQ(f.greeting, "Dear Rudi Vizu,");
  EXPECT_EQ(f.recipient_line, "Rudi Vizu (Vizu & Co)");
  EXPECT_EQ(f.letter_markdown, draft.body);
  EXPECT_EQ(f.letter_plain, "Dear Rudi,\n\nThe Total is due & paid.\n\n<!-- filling in -->\n\n- one more");
  EXPECT_EQ(letter_text(codec::to_json_value(f.prose).find("kind")), "filling");
  EXPECT_EQ(codec::to_json_value(f.prose).find("before")->as_array().size(), 2u);
  EXPECT_EQ(codec::to_json_value(f.prose).find("after")->as_array().size(), 1u);
}

TEST(BooksLetter, WhereTheLetterStandsFollowsTheLog) {
  using W = Whereabouts::Kind;
  const std::string asked = "## You said \u00b7 2025-04-02T10:00:00Z\n\n" + std::string(kSendForMeRequest) + "\n";
  struct Case {
    std::string log;
    std::string status;
    W kind;
    std::optional<std::string> note;
  } cases[] = {
      {"", "review", W::not_sent, std::nullopt},
      {"## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Marked as sent.\n", "review", W::fennick_says_sent, {}},
      {"## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Marked as sent.\n", "sent", W::not_sent, {}},
      {asked, "review", W::asked, {}},
      // The accountant's reply after the request still reads as asked.
      {asked + "## Reply from accountant \u00b7 2025-04-03T10:00:00Z\n\nThanks!\n", "review", W::asked, {}},
      {asked + "## Note \u00b7 2025-04-03T10:00:00Z\n\nThe mail app would not open.\n", "review", W::not_sent,
       "The mail app would not open."},
  };
  for (const Case& c : cases) {
    const Whereabouts w = letter_whereabouts(decisions::parse_correspondence_log(c.log), c.status);
    EXPECT_EQ(w.kind, c.kind) << c.log;
    if (c.kind == W::not_sent) {
      EXPECT_EQ(w.last_note, c.note);
    }
    if (c.kind == W::asked) {
      EXPECT_TRUE(w.send_for_me);
    }
    if (c.kind == W::fennick_says_sent) {
      EXPECT_EQ(w.line, "Marked as sent.");
      EXPECT_EQ(w.at, "2025-04-02T10:00:00Z");
    }
  }
}

class BooksLetterWords : public ::testing::Test {
 protected:
  fakes::ChosenVault vault_;
  decisions::TextLocale words_ = load_ui_words(std::string("en"));
};

TEST_F(BooksLetterWords, TheSendBlockNamesTheRecipientAndTheFiles) {
  const SendBlock block = send_block(std::string("bookkeeper"), 1, {}, "review", words_);
  EXPECT_EQ(block.heading, "Getting it to your bookkeeper");
  ASSERT_EQ(block.steps.size(), 4u);
  EXPECT_EQ(block.steps[3].title, "The 1 file");
  EXPECT_EQ(block.steps[3].body,
            "Opens Explorer on the folder that holds all of them, so it is one drag rather than 1.");
  EXPECT_EQ(block.steps[2].buttons.size(), 2u);
  EXPECT_EQ(block.whereabouts_line, "Not sent yet.");
  EXPECT_EQ(send_block(std::nullopt, 0, {}, "review", words_).steps[3].title, "No files to attach");
  const json::Value json = fakes::as_json(block);
  EXPECT_EQ(letter_text(json.find("whereabouts")->find("kind")), "not_sent");
  EXPECT_TRUE(json.find("whereabouts")->find("last_note")->is_null());
  EXPECT_EQ(letter_text(json.find("set_up_request")), kSetUpRequest);
}

TEST_F(BooksLetterWords, AfterSendingTheThreadTheFollowUpAndTheFinishedCard) {
  constexpr std::int64_t kSent = 1743588000;  // 2025-04-02T10:00:00Z
  std::string log = "## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Sent with both statements.\n";
  for (int i = 0; i < 7; ++i) log += "## Note \u00b7 2025-04-03T10:00:00Z\n\nline " + std::to_string(i) + "\n";
  AfterInput in{"2025-03", "sent", "", "Rudi Vizu \u00b7 Vizu & Co", true, 1, "accountant", kSent + 604800 - 1};
  auto entries = decisions::parse_correspondence_log(log);
  json::Value after = codec::to_json_value(letter_after_view(entries, in, words_));
  EXPECT_EQ(letter_text(after.find("lead")),
            "March's done. Everything has a document behind it except 1 transaction \u2014 flagged as missing rather "
            "than guessed at.");
  EXPECT_EQ(letter_text(after.find("sent_row")), "the letter you sent, 2 April");
  EXPECT_EQ(letter_text(after.find("how_it_went")), "Sent with both statements.");
  EXPECT_EQ(after.find("thread")->as_array().size(), 6u);  // 8 entries: the last 6
  EXPECT_EQ(after.find("thread_hidden")->as_u64(), 2u);
  EXPECT_EQ(letter_text(&after.find("thread")->as_array()[0].find("attribution")[0]), "me");
  EXPECT_EQ(letter_text(after.find("empty_line")), "Nothing came back \u2014 they were happy with it.");
  // The last entry is a note, not a sending: nothing is awaited.
  EXPECT_TRUE(after.find("follow_up")->is_null());
  EXPECT_EQ(letter_text(after.find("finished")->find("activity")), "Books closed \u2014 accountant satisfied");

  entries.resize(1);
  EXPECT_TRUE(
      codec::to_json_value(letter_after_view(entries, in, words_)).find("follow_up")->is_null());  // 6 days 23 hours
  in.now = kSent + 604800;
  after = codec::to_json_value(letter_after_view(entries, in, words_));
  EXPECT_EQ(letter_text(after.find("follow_up")->find("title")), "Rudi Vizu hasn't said March arrived.");
  EXPECT_EQ(letter_text(after.find("follow_up")->find("body")),
            "You sent it 7 days ago, and nothing has come back. Mail can go missing without a bounce.");
  EXPECT_EQ(after.find("thread")->as_array().size(), 1u);
  EXPECT_EQ(letter_text(&after.find("thread")->as_array()[0].find("voice")[0]), "accountant");
  // Filed: no follow-up and no finished card.
  in.run_status = "done";
  in.sent_stage = false;
  after = codec::to_json_value(letter_after_view(entries, in, words_));
  EXPECT_TRUE(after.find("follow_up")->is_null());
  EXPECT_TRUE(after.find("finished")->is_null());
}

TEST(BooksLetter, ThePlanGivesCardsTheLetterAndTheDeliveredLine) {
  const auto plan = decisions::parse_delivery_plan(
      "## Upload · the portal · ready\n\nAll files.\n\n## Email · rudi@vizu.example · draft\n\nAttachments: none\n");
  json::Value view = codec::to_json_value(delivery_view(plan, "review", decisions::locale_chain("en")));
  ASSERT_TRUE(view.is_object());
  const auto& items = view.find("items")->as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(letter_text(items[0].find("kind")), "card");
  EXPECT_EQ(letter_text(items[0].find("card")->find("go_ahead_request")), "Go ahead: Upload \u00b7 the portal");
  EXPECT_EQ(letter_text(items[0].find("sent_card")->find("go_ahead_label")), "Asked");
  EXPECT_EQ(letter_text(items[1].find("waiting")), "I'll finish this letter once the step above is done.");
  EXPECT_TRUE(view.find("has_email")->as_bool());
  EXPECT_TRUE(view.find("material")->as_bool());  // the email carries no files
  EXPECT_TRUE(view.find("delivered")->is_null());
  EXPECT_EQ(view.find("record")->as_array().size(), 1u);

  const auto done = decisions::parse_delivery_plan("## Upload · the portal · done\n");
  const json::Value delivered = codec::to_json_value(delivery_view(done, "review", decisions::locale_chain("en")));
  EXPECT_EQ(letter_text(delivered.find("delivered")->find("button")), "That's delivered");
  EXPECT_TRUE(
      codec::to_json_value(delivery_view(done, "sent", decisions::locale_chain("en"))).find("delivered")->is_null());
  EXPECT_TRUE(codec::to_json_value(delivery_view({}, "review", decisions::locale_chain("en"))).is_null());
}

}  // namespace
}  // namespace qm::desktop
