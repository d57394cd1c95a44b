#include "desktop-app/core/books_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core-lib/services/registry_index/period_close.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/core/index_reader.h"
#include "desktop-app/core/testing/chosen_vault.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kApril3 = 1743638400;  // 2025-04-03T00:00:00Z

void write_file(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string text_of(const json::Value* v) { return v && v->is_string() ? std::string(v->as_string().view()) : "<none>"; }

// A vault whose period close the daemon's index has read, note by note.
class BooksVault : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root() / "Registry"); }
  void TearDown() override {
    index_.reset();
    std::error_code ec;
    fs::remove_all(registry_index_path(root()).parent_path(), ec);
  }
  const fs::path& root() const { return vault_.root(); }
  fs::path period(std::string_view books, std::string_view key) const {
    return root() / "Notes/bookkeeping" / std::string(books) / std::string(key);
  }
  void open_index() {
    fs::create_directories(registry_index_path(root()).parent_path());
    auto opened = index::open_registry_index_at(root() / "Registry", registry_index_path(root()));
    ASSERT_TRUE(opened) << opened.error().display();
    index_ = *opened;
  }
  // A note of the period close, read into the index as the daemon reads it.
  void note(const fs::path& file, std::string_view text) {
    write_file(file, text);
    if (!index_) open_index();
    auto indexed = index::index_period_close_file(*index_, file);
    ASSERT_TRUE(indexed) << indexed.error().display();
  }
  void run(std::string_view books, std::string_view key, std::string_view status) {
    note(period(books, key) / "run.md", "---\nkind: period_close_run\nperiod: " + std::string(key) + "\nstatus: " +
                                            std::string(status) +
                                            "\naccountant: Rudi Vizu \u00b7 Vizu & Co\ncurrent_activity: Reading mail\n"
                                            "updated_at: 2025-04-02T10:00:00Z\n---\n");
  }
  void item(std::string_view books, std::string_view key, std::string_view front) {
    static int n = 0;
    note(period(books, key) / "items" / ("item-" + std::to_string(++n) + ".md"),
         "---\nperiod: " + std::string(key) + "\n" + std::string(front) + "---\n");
  }
  // The March books of Acme: a paid line with its file staged, one still
  // sought, a photo that may be a receipt, one left out.
  void march() {
    write_file(root() / "Notes/bookkeeping/books/acme.md",
               "---\nname: Acme Trading Company of the North\nrecipient: bookkeeper\n---\n");
    run("acme", "2025-03", "review");
    item("acme", "2025-03",
         "line_key: t1\nkind: transaction\nsort_order: 1\ndate: 2025-03-03\nvendor: Spotify AB\namount: -9.99\n"
         "source: Gmail receipt\nstatus: matched\n");
    item("acme", "2025-03", "line_key: t2\nkind: transaction\nsort_order: 2\ndate: 2025-02-30\nvendor: Rovu\nstatus: pending\n");
    item("acme", "2025-03", "line_key: c1\nkind: receipt\nsort_order: 3\nstatus: candidate\nphoto_uuid: p-1\n");
    item("acme", "2025-03", "line_key: x1\nkind: receipt\nsort_order: 4\nstatus: excluded\nwhy: private\n");
    write_file(period("acme", "2025-03") / "attachments-to-send/spotify-2025-03.pdf", "%PDF");
    write_file(period("acme", "2025-03") / "accountant-email-draft.md",
               "---\nsubject: March books\nto: rudi@vizu.example\n---\nDear Rudi,\n\nHere are the March books, "
               "all but one receipt.\n");
  }

  fakes::ChosenVault vault_;
  index::RegistryIndexHandle index_;
};

TEST_F(BooksVault, WithoutAnIndexTheScreenWaitsAndABrokenOneSaysSo) {
  write_file(root() / "Notes/bookkeeping/books/acme.md", "name: Acme\n");
  BooksView view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_TRUE(view.awaiting_index);
  EXPECT_EQ(view.window_title, "Acme \u2014 March 2025");
  EXPECT_EQ(view.stage, LetterStage::working);
  EXPECT_TRUE(view.prose.is_null());
  EXPECT_TRUE(view.door.is_null());
  EXPECT_EQ(view.sign_off, "");
  const json::Value json = books_view_json(view);
  EXPECT_EQ(json.as_object().size(), 40u);
  EXPECT_EQ(text_of(json.find("index_path")), registry_index_path(root()).string());

  fs::create_directories(registry_index_path(root()));  // a folder where the file belongs
  view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_FALSE(view.awaiting_index);
  ASSERT_TRUE(view.error);
  EXPECT_TRUE(view.error->starts_with("cannot open " + registry_index_path(root()).string() + ": ")) << *view.error;
  fs::remove(registry_index_path(root()));
}

TEST_F(BooksVault, AReadyLetterListsItsFilesWhatIsStillSoughtAndHowToSendIt) {
  march();
  const BooksView view = books_view_at(root(), "acme", " 2025-03 ", kApril3);
  EXPECT_EQ(view.window_title, "Acme Trading C\u2026 of the North \u2014 March 2025");
  EXPECT_EQ(view.status, "review");
  EXPECT_EQ(view.recipient, "Rudi Vizu \u00b7 Vizu & Co");
  EXPECT_EQ(view.recipient_word, "bookkeeper");
  ASSERT_EQ(view.rows.size(), 4u);
  EXPECT_TRUE(view.rows[0].staged);
  EXPECT_FALSE(view.rows[1].staged);
  EXPECT_DOUBLE_EQ(*view.rows[0].amount, -9.99);
  EXPECT_EQ(view.candidate_count, 1);
  EXPECT_EQ(view.excluded_count, 1);
  EXPECT_EQ(view.staged_count, 1);
  ASSERT_EQ(view.attachments.size(), 2u);
  EXPECT_EQ(view.attachments[0].filename, "spotify-2025-03.pdf");
  EXPECT_EQ(view.attachments[0].phrase, "your mail");
  EXPECT_EQ(view.attachments[1].waiting_for, "A receipt for Rovu, 30 February");
  EXPECT_EQ(view.attachments[1].phrase, "still looking");
  EXPECT_EQ(view.attachments[1].number, 2);
  EXPECT_EQ(view.attached_line, "Attached \u2014 1 so far");
  EXPECT_EQ(view.subject, "March books");
  EXPECT_EQ(view.recipient_line, "rudi@vizu.example");
  EXPECT_EQ(view.greeting, "Dear Rudi Vizu,");
  EXPECT_EQ(view.stage, LetterStage::ready_to_send);
  EXPECT_EQ(view.eyebrow, "The letter, so far");
  EXPECT_EQ(view.ready_line, "It's drafted \u2014 1 row below is still grey.");
  ASSERT_TRUE(view.ready_note);
  ASSERT_TRUE(view.send);
  EXPECT_EQ(view.send->heading, "Getting it to your bookkeeper");
  EXPECT_TRUE(view.after.is_null());
  EXPECT_EQ(text_of(view.door.find("heading")), "1 photos look like receipts to me");
  EXPECT_TRUE(view.empty_books.is_null());
  EXPECT_EQ(text_of(view.next_up.find("period")), "2025-04");
  EXPECT_EQ(text_of(view.next_up.find("heading")), "Next up");
  EXPECT_TRUE(view.delivery.is_null());
}

TEST_F(BooksVault, ASentLetterLeadsWithWhatHappenedAndANewSetIsBrandNew) {
  march();
  run("acme", "2025-03", "sent");
  write_file(period("acme", "2025-03") / "accountant-correspondence.md",
             "# Accountant correspondence\n## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Marked as sent.\n");
  BooksView view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_EQ(view.stage, LetterStage::sent);
  EXPECT_FALSE(view.send);
  EXPECT_FALSE(view.ready_line);
  EXPECT_FALSE(view.eyebrow);
  EXPECT_EQ(view.steer_placeholder, "Paste anything else they say, or just tell me something\u2026");
  EXPECT_EQ(text_of(view.after.find("sent_row")), "the letter you sent, 2 April");
  EXPECT_TRUE(view.after.find("how_it_went")->is_null());
  EXPECT_EQ(text_of(view.after.find("finished")->find("activity")), "Books closed \u2014 bookkeeper satisfied");

  view = books_view_at(root(), "fresh", "2025-04", kApril3);
  EXPECT_EQ(text_of(view.empty_books.find("verdict")), "brand_new");
  EXPECT_EQ(view.window_title, "April 2025");
  EXPECT_EQ(text_of(view.door.find("kind")), "none");
  // Names that would lead out of the bookkeeping folder read nothing.
  view = books_view_at(root(), "../acme", "2025-03", kApril3);
  EXPECT_EQ(view.staged_count, 0);
  EXPECT_EQ(view.books_name, "");
}

TEST(BooksViewNames, LongBooksNamesAreShortenedByCharacters) {
  EXPECT_EQ(shortened_books_name(std::string(28, 'a')), std::string(28, 'a'));
  EXPECT_EQ(shortened_books_name(std::string(29, 'a')), std::string(14, 'a') + "\u2026" + std::string(13, 'a'));
  std::string accented;
  for (int i = 0; i < 28; ++i) accented += "\u00e9";
  EXPECT_EQ(shortened_books_name(accented), accented);
}

}  // namespace
}  // namespace qm::desktop
