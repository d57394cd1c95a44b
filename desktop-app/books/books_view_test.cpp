#include "desktop-app/books/books_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop-app/books/book_runs.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/testing/books_fixture.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

using fakes::BooksVault;
using fakes::kApril3;

void view_write_file(const fs::path& p, std::string_view text) { fakes::write_books_file(p, text); }

std::string view_text(const json::Value* v) {
  return v && v->is_string() ? std::string(v->as_string().view()) : "<none>";
}

TEST_F(BooksVault, WithoutAnIndexTheScreenWaitsAndABrokenOneSaysSo) {
  view_write_file(root() / "Notes/bookkeeping/books/acme.md", "name: Acme\n");
  BooksView view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_TRUE(view.awaiting_index);
  EXPECT_EQ(view.window_title, "Acme \u2014 March 2025");
  EXPECT_EQ(view.stage, LetterStage::working);
  EXPECT_FALSE(view.prose);
  EXPECT_FALSE(view.door);
  EXPECT_EQ(view.sign_off, "");
  const json::Value json = fakes::as_json(view);
  EXPECT_EQ(json.as_object().size(), 40u);
  EXPECT_EQ(view_text(json.find("index_path")), registry_index_path(root()).string());

  fs::create_directories(registry_index_path(root()));  // a folder where the file belongs
  view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_FALSE(view.awaiting_index);
  ASSERT_TRUE(view.error);
  EXPECT_TRUE(view.error->starts_with("cannot open " + registry_index_path(root()).string() + ": ")) << *view.error;
  fs::remove(registry_index_path(root()));
}

// The status line's facts are the view's own, in every state of the index.
TEST_F(BooksVault, TheRunFactsAreTheViewsOwn) {
  const auto same_as_view = [&](std::string_view books, std::string_view period) {
    const BooksView view = books_view_at(root(), books, period, kApril3);
    const BooksRunFacts facts = books_run_facts(root(), books, period);
    EXPECT_EQ(facts.status, view.status) << books << " " << period;
    EXPECT_EQ(facts.activity, view.activity) << books << " " << period;
    EXPECT_EQ(facts.updated_at, view.updated_at) << books << " " << period;
    return facts;
  };
  EXPECT_EQ(same_as_view("acme", "2025-03").status, "");  // no index yet
  fs::create_directories(registry_index_path(root()));    // a folder where the file belongs
  EXPECT_EQ(same_as_view("acme", "2025-03").status, "");
  fs::remove(registry_index_path(root()));
  march();
  run("beta", "2025-04", "running");
  for (const auto& [books, period] : std::vector<std::pair<std::string, std::string>>{
           {"acme", "2025-03"}, {"acme", " 2025-03\t"}, {"acme", "2025-02"}, {"beta", "2025-04"}, {"nope", "2025-03"}})
    same_as_view(books, period);
  const BooksRunFacts march_run = same_as_view("acme", " 2025-03 ");
  EXPECT_EQ(march_run.status, "review");
  EXPECT_EQ(march_run.activity, "Reading mail");
  EXPECT_EQ(march_run.updated_at, "2025-04-02T10:00:00Z");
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
  EXPECT_EQ(view.recipient_line, "Rudi Vizu <rudi@vizu.example>");
  EXPECT_EQ(view.greeting, "Dear Rudi Vizu,");
  EXPECT_EQ(view.stage, LetterStage::ready_to_send);
  EXPECT_EQ(view.eyebrow, "The letter, so far");
  EXPECT_EQ(view.ready_line, "It's drafted \u2014 1 row below is still grey.");
  ASSERT_TRUE(view.ready_note);
  ASSERT_TRUE(view.send);
  EXPECT_EQ(view.send->heading, "Getting it to your bookkeeper");
  EXPECT_FALSE(view.after);
  ASSERT_TRUE(view.door && std::holds_alternative<DoorCard>(*view.door));
  EXPECT_EQ(std::get<DoorCard>(*view.door).heading, "1 photos look like receipts to me");
  EXPECT_FALSE(view.empty_books);
  ASSERT_TRUE(view.next_up);
  EXPECT_EQ(view.next_up->period, "2025-04");
  EXPECT_EQ(view.next_up->heading, "Next up");
  EXPECT_FALSE(view.delivery);
}

TEST_F(BooksVault, AReadyLetterSpeaksThePersonsChosenLanguage) {
  march();
  view_write_file(root() / ".tallyfern/config.json", R"({"locale":"de"})");
  const BooksView view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_EQ(view.eyebrow, "Das Schreiben bisher");
  EXPECT_EQ(view.attached_line, "Angehängt – bisher 1");
  EXPECT_EQ(view.attachments[1].phrase, "noch gesucht");
  EXPECT_EQ(view.ready_line, "Der Entwurf steht – 1 Zeile unten ist noch grau.");
  ASSERT_TRUE(view.send);
  EXPECT_EQ(view.send->heading, "Versand an: bookkeeper");
  ASSERT_TRUE(view.door && std::holds_alternative<DoorCard>(*view.door));
  EXPECT_EQ(std::get<DoorCard>(*view.door).heading, "Fotos, die für mich wie Belege aussehen: 1");
  // The period, the sources, the receipt still sought (its day past the
  // month's end shown as written) and the next-up panel.
  EXPECT_EQ(view.window_title, "Acme Trading C\u2026 of the North \u2014 März 2025");
  EXPECT_EQ(view.attachments[0].phrase, "deine E-Mails");
  EXPECT_EQ(view.attachments[1].waiting_for, "Ein Beleg für Rovu, 2025-02-30");
  ASSERT_TRUE(view.next_up);
  EXPECT_EQ(view.next_up->heading, "Als Nächstes");
  EXPECT_EQ(view.next_up->button, "April 2025 beginnen");
  EXPECT_EQ(view.next_up->line, "April 2025 endet in 27 Tagen. Fang an, wann immer du so weit bist.");

  run("acme", "2025-03", "sent");
  view_write_file(
      period("acme", "2025-03") / "accountant-correspondence.md",
      "# Accountant correspondence\n## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Marked as sent.\n");
  const BooksView sent = books_view_at(root(), "acme", "2025-03", kApril3);
  ASSERT_TRUE(sent.after);
  EXPECT_EQ(sent.after->sent_row, "der Brief, den du geschickt hast, 2. April");
  EXPECT_EQ(sent.after->lead,
            "März 2025 ist erledigt. Hinter allem steht ein Beleg, außer bei 1 Buchung – als fehlend markiert statt "
            "geraten.");
  ASSERT_TRUE(sent.after->finished);
  EXPECT_EQ(sent.after->finished->title, "Ist März 2025 abgeschlossen?");
  const BooksView fresh = books_view_at(root(), "fresh", "2025-04", kApril3);
  ASSERT_TRUE(fresh.empty_books);
  EXPECT_EQ(fresh.empty_books->heading, "Eine ganz neue Buchhaltung");
  EXPECT_EQ(fresh.empty_books->shape.at(0), "Kontoauszüge, einer pro Konto");
}

TEST_F(BooksVault, ASentLetterLeadsWithWhatHappenedAndANewSetIsBrandNew) {
  march();
  run("acme", "2025-03", "sent");
  view_write_file(
      period("acme", "2025-03") / "accountant-correspondence.md",
      "# Accountant correspondence\n## Sent to accountant \u00b7 2025-04-02T10:00:00Z\n\n> Marked as sent.\n");
  BooksView view = books_view_at(root(), "acme", "2025-03", kApril3);
  EXPECT_EQ(view.stage, LetterStage::sent);
  EXPECT_FALSE(view.send);
  EXPECT_FALSE(view.ready_line);
  EXPECT_FALSE(view.eyebrow);
  EXPECT_EQ(view.steer_placeholder, "Paste anything else they say, or just tell me something\u2026");
  ASSERT_TRUE(view.after);
  EXPECT_EQ(view.after->sent_row, "the letter you sent, 2 April");
  EXPECT_FALSE(view.after->how_it_went);
  ASSERT_TRUE(view.after->finished);
  EXPECT_EQ(view.after->finished->activity, "Books closed \u2014 bookkeeper satisfied");

  view = books_view_at(root(), "fresh", "2025-04", kApril3);
  ASSERT_TRUE(view.empty_books);
  EXPECT_EQ(view.empty_books->verdict, "brand_new");
  EXPECT_EQ(view.window_title, "April 2025");
  ASSERT_TRUE(view.door);
  EXPECT_TRUE(std::holds_alternative<DoorNone>(*view.door));
  // Names that would lead out of the bookkeeping folder read nothing.
  view = books_view_at(root(), "../acme", "2025-03", kApril3);
  EXPECT_EQ(view.staged_count, 0);
  EXPECT_EQ(view.books_name, "");
}

TEST_F(BooksVault, SetsOfBooksAreNamedFilesWithAnExactExtension) {
  view_write_file(root() / "Notes/bookkeeping/books/zeta.md", "---\nname: Zeta\n---\n");
  view_write_file(root() / "Notes/bookkeeping/books/acme.md", "recipient: bookkeeper\nname:  Acme Ltd \n");
  view_write_file(root() / "Notes/bookkeeping/books/caps.MD", "name: Caps\n");
  view_write_file(root() / "Notes/bookkeeping/books/blank.md", "name:   \nname: Later\n");
  EXPECT_EQ(list_books_folders(root()),
            (std::vector<std::pair<std::string, std::string>>{{"acme", "Acme Ltd"}, {"zeta", "Zeta"}}));
  EXPECT_EQ(books_recipient_word(root(), "acme"), "bookkeeper");
  EXPECT_EQ(books_display_name(root(), "../books/acme"), std::nullopt);
  EXPECT_TRUE(period_close_runs(root(), "acme").empty());  // no index yet
  EXPECT_EQ(two_digits_at("07", 0), 7);
  EXPECT_EQ(two_digits_at("7x", 0), std::nullopt);
  EXPECT_EQ(two_digits_at("07", 1), std::nullopt);
  EXPECT_EQ(two_digits_at("07", 2), std::nullopt);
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
