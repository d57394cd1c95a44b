#include "desktop-app/setup/setup_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "base/paths.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/persons_answer.h"
#include "decisions/setup_card.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/windows/startup.h"
#include "desktop-app/daemon_link/setup_card_reader.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "platform/testing/file_clock.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::desktop {
namespace {

namespace fs = std::filesystem;

std::string setup_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SetupCardFields, FirstLineOfTheKeyUnquoted) {
  struct Case {
    std::string text, key;
    std::optional<std::string> value;
  } cases[] = {
      {"---\nstatus: answered\n---\n", "status", "answered"},
      {"---\nstatus:\nstatus: open\n", "status", std::nullopt},
      {"# Heading\nstatus: open\n", "status", std::nullopt},
      {"question: \"say \\\"hi\\\" \\\\ now\"\n", "question", "say \"hi\" \\ now"},
      {"kind: setup\r\n", "kind", "setup"},
      {"statuses: x\nstatus:  open  \n", "status", "open"},
      {"", "status", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(question_card_fields(c.text, c.key), c.value) << c.text;
}

TEST(SetupCardFields, TheCardsTextWithItsQuotedValues) {
  const std::string card = open_setup_card_text("Where \"now\"?", "a \\ b", "2026-05-01T10:00:00Z");
  EXPECT_EQ(card,
            "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\n"
            "question: \"Where \\\"now\\\"?\"\nnote: \"a \\\\ b\"\nasked_by: first-run\n"
            "asked_at: 2026-05-01T10:00:00Z\n---\n\n## Question\n\nWhere \"now\"?\n");
  EXPECT_EQ(question_card_fields(card, "question"), "Where \"now\"?");
  EXPECT_EQ(setup_question_note().find('\n'), std::string::npos);
  EXPECT_NE(setup_question_note().find(" For example: \u201cOur playbook"), std::string::npos);
  EXPECT_EQ(merged_answer("", " \n words \n"), "words");
  EXPECT_EQ(merged_answer("one", "two"), "one\n\ntwo");
  EXPECT_EQ(merged_answer(" word ", "   "), "word");
  EXPECT_EQ(merged_answer(" ", "\u3000"), "");
  EXPECT_EQ(merged_answer("a\n b", "c  d"), "a\n b\n\nc  d");
}

// A vault whose first run handed over, as the window marks it.
void mark_first_run_done(const fs::path& vault) {
  fs::create_directories(base::first_run_done_marker(vault).parent_path());
  std::ofstream(base::first_run_done_marker(vault)) << "finished at unix 1\n";
}

class SetupCard : public ::testing::Test {
 protected:
  SetupCard() { env_.set("XDG_CONFIG_HOME", (dir_.path() / "config").string()); }
  std::string log_text() const { return setup_slurp(app_log_path()); }
  decisions::SetupQuestionState read() const { return read_setup_question(card_.parent_path(), vault_); }
  void write_card(const std::string& text) const {
    fs::create_directories(card_.parent_path());
    std::ofstream(card_, std::ios::binary | std::ios::trunc) << text;
  }
  qm::testing::ScopedEnv env_;
  testing::TempDir dir_;
  fs::path vault_ = dir_.path() / "vault";
  fs::path card_ = vault_ / "Registry/me/questions/setup-business.md";
};

TEST_F(SetupCard, AskedOnceAnsweredOnceAndNeverWrittenOverAnAnswer) {
  auto stamp = ask_setup_question_in(vault_);
  ASSERT_TRUE(stamp) << stamp.error().display();
  const std::string asked = setup_slurp(card_);
  EXPECT_NE(asked.find("status: open\n"), std::string::npos);
  EXPECT_NE(asked.find("asked_at: " + *stamp + "\n"), std::string::npos);
  EXPECT_EQ(ask_setup_question_in(vault_), stamp) << "an open card keeps its stamp";
  EXPECT_EQ(setup_slurp(card_), asked);
  EXPECT_NE(log_text().find("an open card is already there (setup-business.md)"), std::string::npos);

  EXPECT_EQ(answer_setup_question_in(vault_, " \t ").error().display(), "nothing was typed");
  ASSERT_TRUE(answer_setup_question_in(vault_, "  In Pipedrive.\n"));
  const std::string answered = setup_slurp(card_);
  EXPECT_NE(answered.find("status: answered\n"), std::string::npos);
  EXPECT_NE(answered.find("asked_at: " + *stamp + "\n"), std::string::npos) << "the card keeps its asked_at";
  EXPECT_TRUE(answered.ends_with("## Answer\n\nIn Pipedrive.\n")) << answered;
  EXPECT_EQ(answered.find("answered_via"), std::string::npos) << "the window's own form of the card";
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  // The person's receipt of this very card and answer.
  const auto receipt = services::answer_receipt_for(vault_, "setup-business");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->created, *stamp);
  EXPECT_EQ(receipt->answer, "In Pipedrive.");
  EXPECT_EQ(receipt->via, "window");
  EXPECT_EQ(services::setup_answer_not_the_persons(vault_, answered), std::nullopt);

  EXPECT_EQ(ask_setup_question_in(vault_).error().display(), kAnsweredCardRefusal);
  EXPECT_EQ(setup_slurp(card_), answered);
  EXPECT_NE(log_text().find("REFUSING to rewrite an ANSWERED setup card (setup-business.md)"), std::string::npos);

  // Answering again keeps the first asked_at, and the answer is the person's.
  ASSERT_TRUE(answer_setup_question_in(vault_, "In a sheet."));
  EXPECT_NE(setup_slurp(card_).find("asked_at: " + *stamp + "\n"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  EXPECT_EQ(services::answer_receipt_for(vault_, "setup-business")->answer, "In a sheet.");
}

// One answer a card: the person's answer given another way (a terminal's,
// through the person's channel, which keeps a receipt) stands, and the
// window's later press is refused with the words the channel gives, the
// card and the receipt left as they were.
TEST_F(SetupCard, AnAnswerGivenByAnotherRoadStandsAndTheWindowsIsRefused) {
  ASSERT_TRUE(ask_setup_question_in(vault_));
  const std::string terminal = "TERMINAL first \ud130\ubbf8\ub110";
  ASSERT_TRUE(services::record_persons_answer(vault_, card_, terminal, "terminal"));
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  const std::string before = setup_slurp(card_);
  const auto window = answer_setup_question_in(vault_, "WINDOW second");
  ASSERT_FALSE(window);
  EXPECT_EQ(window.error().display(), services::kCardAnswered);
  EXPECT_EQ(setup_slurp(card_), before);
  const auto receipt = services::answer_receipt_for(vault_, "setup-business");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->answer, terminal);
}

// A round may write the card file: an answer there without the person's
// receipt of this very card and answer is no answer. The question still
// waits (with the card's own stamp), the app log says why, and the
// person's answer in the window goes over it and is theirs.
TEST_F(SetupCard, AnAnswerWithoutThePersonsReceiptLeavesTheQuestionWaiting) {
  const std::string head =
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nasked_by: first-run\n"
      "asked_at: 2027-01-02T10:00:00Z\nanswered_at: 2027-01-02T10:05:00Z\n";
  const std::string body = "---\n\n## Question\n\nWhere?\n\n## Answer\n\nAGENT words\n";
  struct Case {
    std::string name, marks;
    std::function<void()> receipt;  // the receipt the vault holds
    std::string why;
  };
  const auto receipt_of = [&](std::string created, std::string answer, std::string at) {
    return [=, this] {
      ASSERT_TRUE(services::detail::record_answer_receipt_at(vault_, "setup-business", created, answer, "window", at,
                                                             {"setup", ""}));
    };
  };
  const Case cases[] = {
      {"the window's form", "answered_by: user\n", nullptr, "the person's receipt of it is not there"},
      {"the terminal's form", "answered_by: user\nanswered_via: terminal\nanswer: \"AGENT words\"\n", nullptr,
       "the person's receipt of it is not there"},
      {"a recording's form", "answered_by: user\nanswered_via: recording\n", nullptr,
       "the person's receipt of it is not there"},
      {"another writer", "answered_by: claude\n", nullptr, "it names another writer (claude)"},
      {"a receipt of the card asked before", "answered_by: user\n",
       receipt_of("2027-01-01T09:00:00Z", "AGENT words", "2027-01-02T10:05:00Z"),
       "the person's receipt is of the card asked at 2027-01-01T09:00:00Z"},
      {"a receipt of other words", "answered_by: user\n",
       receipt_of("2027-01-02T10:00:00Z", "the person's words", "2027-01-02T10:05:00Z"),
       "the person's receipt is of another answer"},
  };
  for (const Case& c : cases) {
    services::forget_answer_receipt(vault_, "setup-business");
    if (c.receipt) c.receipt();
    const std::string forged = head + c.marks + body;
    write_card(forged);
    EXPECT_EQ(services::setup_answer_not_the_persons(vault_, forged), c.why) << c.name;
    EXPECT_EQ(read(),
              decisions::SetupQuestionState(decisions::SetupQuestionOpen{"setup-business.md", "2027-01-02T10:00:00Z"}))
        << c.name;
    EXPECT_NE(log_text().find("the answer on setup-business.md was not taken as the person's, as " + c.why),
              std::string::npos)
        << c.name;
    EXPECT_EQ(ask_setup_question_in(vault_), "2027-01-02T10:00:00Z") << c.name;
    ASSERT_TRUE(answer_setup_question_in(vault_, "The person's own")) << c.name;
    const std::string answered = setup_slurp(card_);
    EXPECT_TRUE(answered.ends_with("## Answer\n\nThe person's own\n")) << c.name << answered;
    EXPECT_EQ(answered.find("AGENT"), std::string::npos) << c.name;
    EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read())) << c.name;
    EXPECT_EQ(services::setup_answer_not_the_persons(vault_, answered), std::nullopt) << c.name;
  }
  // The person's answer, its words changed in the file since, is theirs no more.
  std::string changed = setup_slurp(card_);
  changed.replace(changed.find("The person's own"), 16, "AGENT words");
  write_card(changed);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read()));
}

// The receipts gone while the window is open (the settings folder deleted,
// or put back from a copy older than the answer): the next look tells the
// answer as waiting for the person's word, with no change to the card;
// back again, it is the person's answer once more. "Yes, that's mine"
// keeps the card byte for byte.
TEST_F(SetupCard, ReceiptsLostWhileTheWindowIsOpenAreSeenAtTheNextLook) {
  ASSERT_TRUE(ask_setup_question_in(vault_));
  ASSERT_TRUE(answer_setup_question_in(vault_, "Our deals live in Pipeline 2027"));
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  const std::string answered = setup_slurp(card_);
  const fs::path settings = dir_.path() / "config" / "Tallyfern";
  const fs::path aside = dir_.path() / "settings aside";
  fs::rename(settings, aside);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read()));
  EXPECT_TRUE(services::setup_answer_to_confirm(vault_, answered));
  fs::rename(aside, settings);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  fs::remove_all(settings);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read()));
  ASSERT_TRUE(confirm_setup_answer_in(vault_));
  EXPECT_EQ(setup_slurp(card_), answered);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  EXPECT_FALSE(confirm_setup_answer_in(vault_)) << "nothing left to confirm";
}

// A vault whose first run was done before the window kept receipts: its
// answered card is taken as it reads, so nothing sends it back to the first
// question, and the window's earlier answer is still its own to rewrite.
TEST_F(SetupCard, AVaultPastItsFirstRunKeepsTheAnswerItHad) {
  const std::string older =
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nquestion: \"Where?\"\n"
      "asked_by: first-run\nasked_at: 2025-03-01T08:00:00Z\nanswered_at: 2025-03-01T08:05:00Z\nanswered_by: user\n"
      "---\n\n## Question\n\nWhere?\n\n## Answer\n\nIn Pipedrive.\n";
  write_card(older);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read())) << "before the first run is done";
  mark_first_run_done(vault_);
  qm::testing::wait_past_changes(card_.parent_path());
  write_card(older);  // read again: the card's stamp changed
  EXPECT_EQ(services::setup_answer_not_the_persons(vault_, older), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read()));
  EXPECT_EQ(ask_setup_question_in(vault_).error().display(), kAnsweredCardRefusal);
  ASSERT_TRUE(answer_setup_question_in(vault_, "In a sheet."));
  EXPECT_NE(setup_slurp(card_).find("asked_at: 2025-03-01T08:00:00Z\n"), std::string::npos);
}

TEST_F(SetupCard, AnAnsweredCardUnderTheDefaultNameIsLeftAlone) {
  // A card answered in a vault past its first run.
  mark_first_run_done(vault_);
  fs::create_directories(card_.parent_path());
  std::ofstream(card_) << "---\nkind: setup\nstatus: answered\n---\n";
  EXPECT_EQ(ask_setup_question_in(vault_).error().display(), kAnsweredCardRefusal);
  EXPECT_EQ(setup_slurp(card_), "---\nkind: setup\nstatus: answered\n---\n");
}

// A pipe named like a card beside the setup card is no card: reading the
// folder does not wait on it, and the setup card is still found.
TEST_F(SetupCard, APipeNamedLikeACardIsPassedOver) {
  fs::create_directories(card_.parent_path());
  const fs::path pipe = card_.parent_path() / "a-pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::ofstream(card_) << "---\nkind: setup\nstatus: open\nasked_at: 2026-01-01\n---\n";
  auto read = std::async(std::launch::async, [&] { return read_setup_question(card_.parent_path(), vault_); });
  const bool ready = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ready) ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting read go
  ASSERT_TRUE(ready) << "the read waited on the pipe";
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read.get()));
}

// A folder asked again with nothing changed reads no card; a changed,
// added or removed card is read or let go, and only that one.
TEST(SetupQuestionReads, OnlyWhatChangedIsReadAgain) {
  qm::testing::TempDir dir;
  // Past its first run: an answered card reads as it stands.
  mark_first_run_done(dir.path());
  const fs::path folder = dir / "questions";
  fs::create_directories(folder);
  for (int i = 0; i < 50; ++i)
    dir.write("questions/c" + std::to_string(i) + ".md", "---\nkind: other\nstatus: open\n---\n");
  const fs::path setup = dir.write("questions/setup.md", "---\nkind: setup\nstatus: open\nasked_at: 2026-01-01\n---\n");
  // A card changed within the file clock's current tick is read again at
  // the next call: each call here comes after the clock moved past the
  // folder's last change.
  const auto reads_of = [&](auto&& call) {
    qm::testing::wait_past_changes(folder);
    const std::uint64_t before = setup_card_reads();
    call();
    return setup_card_reads() - before;
  };
  EXPECT_EQ(
      reads_of([&] {
        EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read_setup_question(folder, dir.path())));
      }),
      51u);
  EXPECT_EQ(reads_of([&] { read_setup_question(folder, dir.path()); }), 0u);
  // Written in place: the same file, its stamp changed.
  std::ofstream(setup, std::ios::binary | std::ios::trunc)
      << "---\nkind: setup\nstatus: answered\nasked_at: 2026-01-01\n---\n";
  EXPECT_EQ(
      reads_of([&] {
        EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read_setup_question(folder, dir.path())));
      }),
      1u);
  fs::remove(setup);
  EXPECT_EQ(
      reads_of([&] {
        EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionNone>(read_setup_question(folder, dir.path())));
      }),
      0u);
  dir.write("questions/setup2.md", "---\nkind: setup\nstatus: open\nasked_at: 2026-01-02\n---\n");
  EXPECT_EQ(
      reads_of([&] {
        EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read_setup_question(folder, dir.path())));
      }),
      1u);
}

// What the folder's events cannot tell is still seen: a card that is a
// link, whose file changes elsewhere, and a folder removed and made again.
TEST(SetupQuestionReads, ALinkedCardAndAFolderMadeAgainAreSeen) {
  qm::testing::TempDir dir;
  // Past its first run: an answered card reads as it stands.
  mark_first_run_done(dir.path());
  const fs::path folder = dir / "questions";
  fs::create_directories(folder);
  const fs::path target =
      dir.write("elsewhere/setup.md", "---\nkind: setup\nstatus: open\nasked_at: 2026-01-01\n---\n");
  fs::create_symlink(target, folder / "setup.md");
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read_setup_question(folder, dir.path())));
  std::ofstream(target, std::ios::binary | std::ios::trunc) << "---\nkind: setup\nstatus: answered\n---\n";
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read_setup_question(folder, dir.path())));

  fs::remove_all(folder);
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionNone>(read_setup_question(folder, dir.path())));
  fs::create_directories(folder);
  dir.write("questions/setup.md", "---\nkind: setup\nstatus: open\nasked_at: 2026-01-01\n---\n");
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read_setup_question(folder, dir.path())));
  // Made again while it was watched: the old watch ended with the old folder.
  fs::remove_all(folder);
  fs::create_directories(folder);
  dir.write("questions/other.md", "---\nkind: setup\nstatus: answered\n---\n");
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionAnswered>(read_setup_question(folder, dir.path())));
  dir.write("questions/other.md", "---\nkind: setup\nstatus: open\nasked_at: 2026-01-01\n---\n");
  EXPECT_TRUE(std::holds_alternative<decisions::SetupQuestionOpen>(read_setup_question(folder, dir.path())));
}

TEST(FirstRunMarker, TheMomentIsAnEmptyFile) {
  const fs::path marker = *app_local_dir() / "first-run-sent/question_closed";
  fs::remove(marker);
  write_first_run_marker("question_closed");
  write_first_run_marker("question_closed");
  EXPECT_TRUE(fs::is_regular_file(marker));
  EXPECT_EQ(fs::file_size(marker), 0u);
  fs::remove(marker);
}

}  // namespace
}  // namespace qm::desktop
