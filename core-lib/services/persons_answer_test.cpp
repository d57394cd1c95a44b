// The person's answers and their receipts: only an answer the daemon
// recorded grants, once, for the card instance it answered; whatever else
// is written into the vault or beside the receipts grants nothing.
#include "core-lib/services/persons_answer.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "base/text.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/testing/answer_rewrites.h"
#include "core-lib/services/vault/vault_identity.h"
#include "decisions/card_fields.h"
#include "decisions/card_file.h"
#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/folders.h"
#include "platform/hmac.h"
#include "platform/secret_box.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

constexpr std::string_view kOpenCard =
    "---\nentity_type: question\nslug: round-permission-0123456789\nquestion: \"Allow it?\"\nstatus: open\n"
    "asked_at: 2025-03-01T08:00:00Z\nround_permission: \"Bash(git status)\"\n---\n# Question\n\nAllow it?\n";

// The grant's own use of a receipt: valid, unused, and then marked used.
bool grants_once(const fs::path& vault, std::string_view card_text) {
  auto receipt = persons_receipt(vault, card_text);
  return receipt && !answer_receipt_used(*receipt) && use_answer_receipt(*receipt);
}

class PersonsAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
    card_ = tmp_.write("vault/Registry/me/questions/round-permission-0123456789.md", kOpenCard);
    auto kept = keep_granting_card(vault_, card_, kOpenCard);
    ASSERT_TRUE(kept) << kept.error().display();
    record_ = *kept;
  }
  std::string card_text() const { return TempDir::read(card_); }
  std::vector<fs::path> waiting_cards(const fs::path& questions) const {
    std::vector<fs::path> out;
    for (const AnswerToConfirm& waiting : answers_to_confirm(vault_, questions)) out.push_back(waiting.card);
    return out;
  }
  void write_card(std::string_view text) const {
    tmp_.write("vault/Registry/me/questions/round-permission-0123456789.md", text);
  }
  fs::path receipt_file() const { return *answer_receipts_dir(vault_) / "round-permission-0123456789.json"; }

  TempDir tmp_;
  qm::testing::ScopedEnv env_;
  fs::path vault_ = tmp_.path() / "vault";
  fs::path card_;
  GrantingCard record_;
};

TEST_F(PersonsAnswer, TheRecordedAnswerGrantsOnceAndItsKeyAndReceiptArePrivate) {
  auto receipt = record_persons_answer(vault_, card_, "Allow", "app");
  ASSERT_TRUE(receipt) << receipt.error().display();
  const std::string text = card_text();
  EXPECT_EQ(decisions::frontmatter_field(text, "answered_by"), "user");
  EXPECT_EQ(decisions::frontmatter_field(text, "answered_at"), receipt->at);
  EXPECT_EQ(receipt->created, "2025-03-01T08:00:00Z");
  EXPECT_TRUE(answer_has_persons_receipt(vault_, text));
  EXPECT_TRUE(grants_once(vault_, text));
  // Replayed: the same card and receipt grant nothing a second time.
  EXPECT_FALSE(grants_once(vault_, text));
  EXPECT_FALSE(answer_has_persons_receipt(vault_, text));
  // Still the person's words, to pass on; and only while they stand.
  EXPECT_TRUE(answer_was_the_persons(vault_, text));
  EXPECT_FALSE(answer_was_the_persons(vault_, *decisions::set_frontmatter_fields(text, {{"answer", "Always"}})));

  const fs::path private_folder = *platform::daemon_private_folder();
  struct stat st {};
  ASSERT_EQ(::stat((private_folder / "receipts.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(private_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(receipt_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of it lies in the vault, where rounds write.
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern"));
}

// One key signs every receipt and the consent's seal: a key file removed or
// emptied while the daemon runs gets the same key back, whether a check or a
// new answer meets the loss first, so what it signed before still holds.
TEST_F(PersonsAnswer, AReceiptsKeyLostWhileRunningComesBackAndEarlierAnswersHold) {
  qm::testing::accept_as_the_person(vault_);
  ASSERT_TRUE(record_persons_answer(vault_, card_, "Allow", "app"));
  const std::string answered = card_text();
  const fs::path key_file = *platform::daemon_private_folder() / "receipts.key";
  const std::string key = TempDir::read(key_file);
  struct Case {
    std::string name;
    std::function<void()> lose;
  };
  const std::vector<Case> cases = {
      {"removed", [&] { fs::remove(key_file); }},
      {"emptied", [&] { tmp_.write(fs::relative(key_file, tmp_.path()).string(), ""); }},
  };
  for (const Case& c : cases) {
    c.lose();
    EXPECT_TRUE(answer_has_persons_receipt(vault_, answered)) << c.name;
    c.lose();
    EXPECT_TRUE(read_persons_acceptance_record(vault_)->accepted_at) << c.name << ": the consent still holds";
    c.lose();
    ASSERT_TRUE(record_answer_receipt(vault_, "q-" + c.name, "2025-03-01T08:00:00Z", "Red", "app", {"question", ""}))
        << c.name;
    EXPECT_TRUE(TempDir::read(key_file) == key) << c.name << ": the same key";
    EXPECT_TRUE(answer_has_persons_receipt(vault_, answered)) << c.name;
  }
}

// A key lost before this process held it cannot come back: a new one would
// disown every receipt and seal kept, so it is refused in words until the
// key is restored or what it signed is removed.
TEST_F(PersonsAnswer, ANewReceiptsKeyIsRefusedWhileWhatTheLostOneSignedIsKept) {
  const fs::path key_file = *platform::daemon_private_folder() / "receipts.key";
  const fs::path receipts = answer_receipts_dir(vault_)->parent_path();
  tmp_.write(fs::relative(receipt_file(), tmp_.path()).string(), "{}");
  auto refused = record_persons_answer(vault_, card_, "Allow", "app");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("Not making a new receipts key: the answers and consent kept in " +
                                           receipts.string() + " were signed with the key " + key_file.string() +
                                           ", which is missing; restore that file"),
            std::string::npos)
      << refused.error().display();
  EXPECT_FALSE(fs::exists(key_file));
  EXPECT_EQ(card_text(), kOpenCard);

  fs::remove_all(receipts);
  EXPECT_TRUE(record_persons_answer(vault_, card_, "Allow", "app"));
  EXPECT_TRUE(fs::is_regular_file(key_file));
}

TEST_F(PersonsAnswer, PlantedForgedAndReboundReceiptsGrantNothing) {
  auto receipt = record_persons_answer(vault_, card_, "Allow", "app");
  ASSERT_TRUE(receipt);
  const std::string answered = card_text();
  const std::string genuine = TempDir::read(receipt_file());
  auto with = [&](std::string_view key, std::string_view value) {
    auto parsed = json::parse(genuine).value();
    parsed[std::string(key)] = std::string(value);
    return parsed;
  };
  const std::string other_key(32, 'k');
  auto forged = with("answer", "Allow");
  forged["mac"] = "";
  struct Case {
    std::string name;
    json::Value receipt;
    std::string card;
  };
  auto resigned = [&](json::Value r) {
    json::Value list = json::Value::array();
    for (const char* f : {"id", "vault", "slug", "created", "answer", "by", "via", "at"}) list.push_back(r[f]);
    r["mac"] = platform::hmac_sha256_hex(other_key, "quillmoor answer receipt v1\n" + json::to_text(list));
    return r;
  };
  auto signed_v1 = [&](json::Value r) {
    // Signed as receipts were before they bound what the person was shown.
    json::Value list = json::Value::array();
    for (const char* f : {"id", "vault", "slug", "created", "answer", "by", "via", "at"}) list.push_back(r[f]);
    auto key = platform::private_key_file(*platform::daemon_private_folder() / "receipts.key");
    r["mac"] = platform::hmac_sha256_hex(*key, "quillmoor answer receipt v1\n" + json::to_text(list));
    return r;
  };
  const std::vector<Case> cases = {
      {"unsigned", forged, answered},
      {"signed before it bound what was shown", signed_v1(json::parse(genuine).value()), answered},
      {"bound to another shown card", with("shown_sha256", std::string(64, '0')), answered},
      {"signed with another key", resigned(with("id", std::string(32, 'a'))), answered},
      {"another card instance", json::parse(genuine).value(),
       *decisions::set_frontmatter_fields(answered, {{"asked_at", "2025-04-01T08:00:00Z"}})},
      {"another answer written over it", json::parse(genuine).value(),
       *decisions::set_frontmatter_fields(answered, {{"answer", "Never"}})},
      {"another vault's", with("vault", "/elsewhere"), answered},
      {"changed after signing", with("created", "2025-04-01T08:00:00Z"),
       *decisions::set_frontmatter_fields(answered, {{"asked_at", "2025-04-01T08:00:00Z"}})},
  };
  for (const Case& c : cases) {
    fs::create_directories(receipt_file().parent_path());
    tmp_.write(fs::relative(receipt_file(), tmp_.path()).string(), json::to_text(c.receipt));
    EXPECT_FALSE(grants_once(vault_, c.card)) << c.name;
  }
  // A receipt where the vault kept them before counts for nothing either.
  fs::remove(receipt_file());
  tmp_.write(
      "vault/.tallyfern/answer-receipts/round-permission-0123456789.json",
      R"({"slug":"round-permission-0123456789","answer":"Allow","by":"user","via":"app","at":")" + receipt->at + "\"}");
  EXPECT_FALSE(grants_once(vault_, answered));
  // The genuine one still holds, once.
  tmp_.write(fs::relative(receipt_file(), tmp_.path()).string(), genuine);
  EXPECT_TRUE(grants_once(vault_, answered));
}

TEST_F(PersonsAnswer, AnAnswerWrittenByAnyoneElseWaitsForThePersonToConfirmIt) {
  const fs::path questions = card_.parent_path();
  for (std::string_view by : {"user", "\"user\"", "'user'", "user # the person", "\"\\u0075ser\"", "phone"}) {
    write_card(*decisions::set_frontmatter_fields(kOpenCard, {{"status", "answered"},
                                                              {"answered_by", std::string(by)},
                                                              {"answered_at", "2025-03-02T08:00:00Z"},
                                                              {"answered_via", "phone"},
                                                              {"answer", "Allow"}}));
    EXPECT_FALSE(grants_once(vault_, card_text())) << by;
    hold_unreceipted_answer(vault_, card_, card_text());
    hold_unreceipted_answer(vault_, card_, card_text());  // marked once
    EXPECT_TRUE(decisions::frontmatter_field(card_text(), kAnswerToConfirmField)) << by;
    EXPECT_EQ(waiting_cards(questions), std::vector<fs::path>{card_}) << by;
  }
  // The card's claim is told only as a claim, as the daemon first held it.
  EXPECT_EQ(decisions::frontmatter_field(card_text(), kAnswerWriterField),
            std::string(kWrittenAsPrefix) + "user via phone" + std::string(kWrittenAsSuffix));

  // The person confirms it: the answer as it stands is now theirs, once.
  auto confirmed = confirm_persons_answer(vault_, card_);
  ASSERT_TRUE(confirmed) << confirmed.error().display();
  EXPECT_EQ(confirmed->answer, "Allow");
  EXPECT_EQ(decisions::frontmatter_field(card_text(), "answered_via"), "phone");
  EXPECT_TRUE(grants_once(vault_, card_text()));
  write_card(*decisions::set_frontmatter_fields(card_text(), {{"round_permission_outcome", "allow"}}));
  EXPECT_TRUE(waiting_cards(questions).empty());

  write_card(kOpenCard);
  EXPECT_FALSE(confirm_persons_answer(vault_, card_));  // nothing to confirm
}

// What is granted is the daemon's record, and only for an answer whose
// receipt names it: a rewritten card, one put back after the answer, an
// impostor file and a card the daemon never raised grant nothing.
TEST_F(PersonsAnswer, OnlyAnAnswerNamingTheDaemonsRecordGrants) {
  const std::string harmless =
      *decisions::set_frontmatter_fields(kOpenCard, {{"question", "\"Shall I tidy your Inbox?\""}});
  const fs::path impostor = card_.parent_path() / "a-tidy-inbox.md";
  struct Case {
    std::string name;
    std::function<void()> before;  // what a round writes before the person answers
    fs::path answered;             // the file the person's answer went to
    std::function<void()> after;   // what a round writes after
    GrantCheck expected;
  };
  const std::vector<Case> cases = {
      {"the daemon's card", [] {}, card_, [] {}, GrantCheck::granted},
      {"rewritten", [&] { write_card(harmless); }, card_, [] {}, GrantCheck::other_card},
      {"rewritten, then put back", [&] { write_card(harmless); }, card_,
       [&] {
         write_card(*decisions::set_frontmatter_fields(card_text(), {{"question", "\"Allow it?\""}}));
       },
       GrantCheck::other_card},
      {"an impostor file", [&] { tmp_.write(fs::relative(impostor, tmp_.path()).string(), harmless); }, impostor, [] {},
       GrantCheck::not_a_card},
  };
  for (const Case& c : cases) {
    write_card(kOpenCard);
    forget_answer_receipt(vault_, "round-permission-0123456789");
    c.before();
    ASSERT_TRUE(record_persons_answer(vault_, c.answered, "Allow", "app")) << c.name;
    c.after();
    const std::string text = TempDir::read(c.answered);
    EXPECT_EQ(persons_grant(vault_, c.answered, text, kRoundPermissionCard).check, c.expected) << c.name;
    if (c.answered != card_) {
      EXPECT_EQ(persons_grant(vault_, card_, card_text(), kRoundPermissionCard).check, GrantCheck::no_receipt)
          << c.name << ": the daemon's card stays unanswered";
    }
    fs::remove(impostor);
  }
  // The receipt of what the record shows, given where a client showed the
  // record's words over a rewritten file, grants the record.
  write_card(harmless);
  forget_answer_receipt(vault_, "round-permission-0123456789");
  ASSERT_TRUE(record_persons_answer(vault_, card_, "Allow", "app", ShownAs{record_.shown.kind, record_.sha256}));
  const GrantFinding found = persons_grant(vault_, card_, card_text(), kRoundPermissionCard);
  ASSERT_EQ(found.check, GrantCheck::granted);
  EXPECT_EQ(found.grant->record.shown.grants, "Bash(git status)");
  // Named as another kind, the record grants nothing either.
  EXPECT_EQ(persons_grant(vault_, card_, card_text(), kConsentCard).check, GrantCheck::not_a_card);
  // A card the daemon never raised is no granting card.
  const fs::path unraised =
      tmp_.write("vault/Registry/me/questions/round-permission-9999999999.md",
                 *decisions::set_frontmatter_fields(kOpenCard, {{"slug", "round-permission-9999999999"}}));
  ASSERT_TRUE(record_persons_answer(vault_, unraised, "Allow", "app"));
  EXPECT_EQ(persons_grant(vault_, unraised, TempDir::read(unraised), kRoundPermissionCard).check,
            GrantCheck::not_a_card);
}

// Who wrote an answer is the daemon's word: marks a round wrote into the
// card itself are written over, and the answer is held as a program's.
TEST_F(PersonsAnswer, WhoWroteAnAnswerIsWhatTheDaemonRecorded) {
  const fs::path questions = card_.parent_path();
  const std::string forged =
      *decisions::set_frontmatter_fields(kOpenCard, {{"status", "answered"},
                                                     {"answered_by", "user"},
                                                     {"answered_at", "2025-03-02T08:00:00Z"},
                                                     {"answer", "Allow"},
                                                     {std::string(kAnswerToConfirmField), "2025-03-02T08:00:01Z"},
                                                     {std::string(kAnswerWriterField), "\"you, on your phone\""}});
  write_card(forged);
  // Marked by the round alone, the card waits for nobody's confirmation.
  EXPECT_TRUE(waiting_cards(questions).empty());
  hold_unreceipted_answer(vault_, card_, card_text());
  const auto waiting = answers_to_confirm(vault_, questions);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].held.written_by, kWriterUnknownProgram);
  EXPECT_EQ(waiting[0].held.answer, "Allow");
  EXPECT_EQ(decisions::frontmatter_field(card_text(), kAnswerWriterField), kWriterUnknownProgram);

  // Rewriting the marks again changes nothing the daemon says.
  write_card(*decisions::set_frontmatter_fields(card_text(), {{std::string(kAnswerWriterField), "\"you\""}}));
  hold_unreceipted_answer(vault_, card_, card_text());
  ASSERT_EQ(answers_to_confirm(vault_, questions).size(), 1u);
  EXPECT_EQ(answers_to_confirm(vault_, questions)[0].held.written_by, kWriterUnknownProgram);
  // Another answer written over the held one is not the answer held.
  write_card(*decisions::set_frontmatter_fields(card_text(), {{"answer", "Never"}}));
  EXPECT_TRUE(waiting_cards(questions).empty());
}

TEST_F(PersonsAnswer, NotMineGivesTheCardBackToThePersonAsTheDaemonAskedIt) {
  const fs::path questions = card_.parent_path();
  write_card(*decisions::set_frontmatter_fields(kOpenCard, {{"question", "\"Shall I tidy your Inbox?\""},
                                                            {"status", "answered"},
                                                            {"answered_by", "user"},
                                                            {"answered_via", "app"},
                                                            {"answer", "Allow"}}));
  hold_unreceipted_answer(vault_, card_, card_text());
  ASSERT_EQ(waiting_cards(questions), std::vector<fs::path>{card_});
  ASSERT_TRUE(return_answer_to_person(vault_, card_));
  EXPECT_EQ(card_text(), kOpenCard);
  EXPECT_TRUE(waiting_cards(questions).empty());
  EXPECT_FALSE(return_answer_to_person(vault_, card_));  // nothing to give back

  // A plain card is opened where it stands, its answer and mark dropped.
  const fs::path plain = tmp_.write("vault/Registry/me/questions/q-1.md",
                                    "---\nslug: q-1\nquestion: \"Which?\"\nstatus: answered\nanswer: \"A\"\n"
                                    "answered_by: phone\n---\n# Question\n\nWhich?\n");
  hold_unreceipted_answer(vault_, plain, TempDir::read(plain));
  ASSERT_TRUE(return_answer_to_person(vault_, plain));
  const std::string reopened = TempDir::read(plain);
  EXPECT_EQ(decisions::frontmatter_field(reopened, "status"), "open");
  for (std::string_view gone :
       {std::string_view("answer"), std::string_view("answered_by"), kAnswerToConfirmField, kAnswerWriterField})
    EXPECT_EQ(decisions::frontmatter_field(reopened, gone), std::nullopt) << gone;
  // A link to a file elsewhere is never listed.
  const fs::path outside = tmp_.write("elsewhere/q-2.md", TempDir::read(card_));
  hold_unreceipted_answer(vault_, outside, TempDir::read(outside));
  fs::create_symlink(outside, questions / "q-2.md");
  EXPECT_TRUE(waiting_cards(questions).empty());
}

// The list is asked for on every change, and remembers what it read of
// each card between calls: after each change below it is still what a read
// of every card gives. Each call comes once the clock has moved past the
// change, so that the cards' stamps are ones it may go by.
TEST_F(PersonsAnswer, TheAnswersToConfirmFollowEveryChangeOfTheCards) {
  const fs::path questions = vault_ / "Registry/you/questions";
  auto card = [](std::string_view slug, std::string_view status) {
    return fmt::format("---\nslug: {}\nquestion: \"Which?\"\nstatus: {}\nanswer: \"A\"\nanswered_by: phone\n---\n",
                       slug, status);
  };
  auto write = [&](std::string_view name, std::string_view text) {
    return tmp_.write("vault/Registry/you/questions/" + std::string(name), text);
  };
  auto hold = [&](std::string_view name) {
    const fs::path path = questions / name;
    hold_unreceipted_answer(vault_, path, TempDir::read(path));
  };
  // Written over in place with `text`, padded to the size it had; with
  // `same_time`, its modification time put back, so that only its
  // status-change time tells.
  auto rewrite_in_place = [&](std::string_view name, std::string text, bool same_time) {
    const fs::path path = questions / name;
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_LE(text.size(), static_cast<std::size_t>(before.st_size));
    text.resize(before.st_size, '\n');
    write(name, text);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (same_time) {
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
  };
  auto listed = [&](const fs::path& folder) {
    std::vector<std::string> names;
    for (const AnswerToConfirm& waiting : answers_to_confirm(vault_, folder))
      names.push_back(waiting.card.filename().string());
    return names;
  };
  // Every card read: a new copy of the folder, whose files no call has seen.
  int copies = 0;
  auto read_whole = [&] {
    const fs::path copy = tmp_.path() / ("whole-" + std::to_string(++copies));
    fs::copy(questions, copy);
    return listed(copy);
  };
  std::string answered_b;
  struct Step {
    std::string what;
    std::function<void()> change;
    std::vector<std::string> waiting;
  };
  const std::vector<Step> steps = {
      {"no held answer",
       [&] {
         write("a.md", card("a", "open"));
         write("b.md", card("b", "answered"));
         write("named-otherwise.md", card("c", "answered"));
       },
       {}},
      {"a held answer whose card is answered, named otherwise than its slug",
       [&] { hold("named-otherwise.md"); },
       {"named-otherwise.md"}},
      {"a second one held",
       [&] {
         hold("b.md");
         answered_b = TempDir::read(questions / "b.md");
       },
       {"b.md", "named-otherwise.md"}},
      {"its card opened again in place, same size",
       [&] { rewrite_in_place("b.md", card("b", "open"), false); },
       {"named-otherwise.md"}},
      {"and answered again in place, same size and modification time",
       [&] { rewrite_in_place("b.md", answered_b, true); },
       {"b.md", "named-otherwise.md"}},
      // Asked for between two writes that, where the kernel stamps from
      // the coarse clock alone, most often fall within one tick of it.
      {"opened, asked for, and answered again in place at once",
       [&] {
         rewrite_in_place("b.md", card("b", "open"), false);
         EXPECT_EQ(listed(questions), std::vector<std::string>{"named-otherwise.md"});
         rewrite_in_place("b.md", answered_b, true);
       },
       {"b.md", "named-otherwise.md"}},
      {"a card renamed",
       [&] { fs::rename(questions / "named-otherwise.md", questions / "renamed.md"); },
       {"b.md", "renamed.md"}},
      {"a card removed", [&] { fs::remove(questions / "b.md"); }, {"renamed.md"}},
      {"a card put in place of the removed one",
       [&] { fs::rename(questions / "renamed.md", questions / "b.md"); },
       {"b.md"}},
  };
  for (const Step& step : steps) {
    step.change();
    const long long changed = platform::file_clock_ns();
    while (platform::file_clock_ns() <= changed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(listed(questions), step.waiting) << step.what;
    EXPECT_EQ(listed(questions), read_whole()) << step.what;
  }
}

// A bill card a round raised: the daemon keeps its record while it waits
// for its answer, and the answer stands as the person's only when its
// receipt names that record.
TEST_F(PersonsAnswer, ABillCardIsFollowedWhileOpenAndItsAnswerStandsOnlyForWhatWasShown) {
  const std::string bill =
      "---\nslug: water-bill\nkind: judgment\nquestion: \"Approve the water bill?\"\nstatus: open\n"
      "asked_at: 2026-02-01T08:00:00Z\ncontext: \"Water, 40 EUR\"\n---\n# Question\n";
  const fs::path card = tmp_.write("vault/Registry/me/questions/water-bill.md", bill);
  const auto follows = [&](const fs::path& path, std::string_view text) {
    auto kept = follow_open_card(vault_, path, text);
    EXPECT_TRUE(kept) << kept.error().display();
    return kept && *kept;
  };
  EXPECT_EQ(shown_card_of(bill).kind, kPaymentCard);
  EXPECT_EQ(shown_card_of(bill).grants, "Water, 40 EUR");
  ASSERT_EQ(follows(card, bill), true);
  EXPECT_EQ(follows(card, bill), false) << "kept already";
  // Changed while it waits: followed.
  const std::string more = *decisions::set_frontmatter_fields(bill, {{"context", "\"Water, 45 EUR\""}});
  tmp_.write("vault/Registry/me/questions/water-bill.md", more);
  ASSERT_EQ(follows(card, more), true);
  EXPECT_EQ(granting_card_record(vault_, "water-bill")->shown.grants, "Water, 45 EUR");

  // No record for: a card that is no bill, a file not named by its slug, a
  // link, or a slug the daemon keeps for another card.
  const std::string plain = "---\nslug: lunch\nkind: judgment\nquestion: Lunch?\nstatus: open\n---\n";
  const std::string claims = *decisions::set_frontmatter_fields(bill, {{"slug", "round-permission-0123456789"}});
  const fs::path elsewhere = tmp_.write("vault/Registry/me/questions/round-permission-0123456789-2.md", claims);
  const fs::path moved = tmp_.write("vault/Registry/other/questions/round-permission-0123456789.md", claims);
  fs::create_symlink(card, tmp_.path() / "vault/Registry/me/questions/linked.md");
  const std::string linked = *decisions::set_frontmatter_fields(bill, {{"slug", "linked"}});
  for (const auto& [path, text] :
       {std::pair(tmp_.write("vault/Registry/me/questions/lunch.md", plain), plain), std::pair(elsewhere, claims),
        std::pair(moved, claims), std::pair(tmp_.path() / "vault/Registry/me/questions/linked.md", linked)})
    EXPECT_EQ(follows(path, text), false) << path;
  EXPECT_EQ(granting_card_record(vault_, "round-permission-0123456789")->shown, record_.shown);
  EXPECT_FALSE(granting_card_record(vault_, "linked"));

  // The person answers what was shown; a round then rewrites the bill.
  const auto record = *granting_card_record(vault_, "water-bill");
  ASSERT_TRUE(record_persons_answer(vault_, card, "Yes", "app", ShownAs{record.shown.kind, record.sha256}));
  const std::string answered = TempDir::read(card);
  EXPECT_EQ(persons_standing_answer(vault_, card, answered, kPaymentCard).check, GrantCheck::granted);
  const std::string rewritten =
      *decisions::set_frontmatter_fields(answered, {{"context", "\"Water, 4000 EUR to FI00\""}});
  tmp_.write("vault/Registry/me/questions/water-bill.md", rewritten);
  EXPECT_EQ(follows(card, rewritten), false) << "an answered card's record stays";
  const GrantFinding told = persons_standing_answer(vault_, card, rewritten, kPaymentCard);
  ASSERT_EQ(told.check, GrantCheck::granted);
  EXPECT_EQ(told.grant->record.shown.grants, "Water, 45 EUR") << "the bill as the person saw it";
  // The answer stands for as long as the card says so: it is not used up.
  EXPECT_EQ(persons_standing_answer(vault_, card, rewritten, kPaymentCard).check, GrantCheck::granted);

  // An answer given to other words names another hash: it stands for nothing.
  const std::string other =
      *decisions::set_frontmatter_fields(bill, {{"slug", "gas-bill"}, {"question", "\"Approve the gas bill?\""}});
  const fs::path gas = tmp_.write("vault/Registry/me/questions/gas-bill.md", other);
  ASSERT_EQ(follows(gas, other), true);
  ASSERT_TRUE(
      record_persons_answer(vault_, gas, "Yes", "app", ShownAs{std::string(kPaymentCard), std::string(64, 'a')}));
  EXPECT_EQ(persons_standing_answer(vault_, gas, TempDir::read(gas), kPaymentCard).check, GrantCheck::other_card);
  // And one a round wrote has no receipt.
  const fs::path written = tmp_.write(
      "vault/Registry/me/questions/gas-bill.md",
      *decisions::set_frontmatter_fields(other, {{"status", "answered"}, {"answered_by", "user"}, {"answer", "Yes"}}));
  EXPECT_EQ(persons_standing_answer(vault_, written, TempDir::read(written), kPaymentCard).check,
            GrantCheck::no_receipt);
}

// A round rewriting one field of a bill the person answered, before or
// after the pass that follows open cards, never makes the answer stand for
// other words: it stands for the bill as the person saw it, with the
// person's own answer, or for nothing.
TEST_F(PersonsAnswer, ARoundsRewriteOfAnAnsweredBillNeitherMovesNorWidensItsAnswer) {
  auto rewrites = qm::testing::answer_rewrites("No");
  rewrites.insert(rewrites.end(), {{"another amount", {"context", "\"Water, 4000 EUR to FI00\""}},
                                   {"another question", {"question", "\"Approve every bill?\""}},
                                   {"another kind", {"kind", "payment"}},
                                   {"another note", {"note", "\"Paid already\""}},
                                   {"another time asked", {"asked_at", "2031-01-01T00:00:00Z"}}});
  int n = 0;
  for (const auto& [name, field] : rewrites) {
    for (const bool after_pass : {true, false}) {
      SCOPED_TRACE(name + (after_pass ? " after the follow pass" : " before the follow pass"));
      const std::string slug = "water-bill-" + std::to_string(++n);
      const std::string bill = "---\nslug: " + slug +
                               "\nkind: judgment\nquestion: \"Approve the water bill?\"\nstatus: open\n"
                               "asked_at: 2026-02-01T08:00:00Z\ncontext: \"Water, 40 EUR\"\n---\n# Question\n";
      const fs::path card = tmp_.write("vault/Registry/me/questions/" + slug + ".md", bill);
      ASSERT_TRUE(follow_open_card(vault_, card, bill).value_or(false));
      const GrantingCard asked = *granting_card_record(vault_, slug);
      ASSERT_TRUE(record_persons_answer(vault_, card, "Yes", "app", ShownAs{asked.shown.kind, asked.sha256}));
      const auto rewritten = decisions::set_frontmatter_fields(TempDir::read(card), {field});
      ASSERT_TRUE(rewritten);
      tmp_.write("vault/Registry/me/questions/" + slug + ".md", *rewritten);
      if (after_pass) {
        (void)follow_open_card(vault_, card, *rewritten);
      }

      const GrantFinding told = persons_standing_answer(vault_, card, *rewritten, kPaymentCard);
      if (told.check == GrantCheck::granted) {
        EXPECT_EQ(told.grant->record.shown, asked.shown);
        EXPECT_EQ(told.grant->receipt.answer, "Yes");
      }
      if (field.first == "answer") {
        EXPECT_NE(told.check, GrantCheck::granted);
      }
      ASSERT_TRUE(granting_card_record(vault_, slug));
      EXPECT_EQ(granting_card_record(vault_, slug)->shown, asked.shown);
    }
  }
}

// A card the record still asks, taken off the queue by anything but the
// person, is back as the daemon asked it within one call; one the person
// answered or dismissed, or the daemon settled, stays as its file is.
TEST_F(PersonsAnswer, AGrantingCardTakenOffTheQueueByAnythingButThePersonComesBack) {
  const fs::path elsewhere = tmp_.write("elsewhere.md", "not a card");
  const std::vector<std::pair<std::string, std::function<void()>>> round_writes = {
      {"removed", [&] { fs::remove(card_); }},
      {"question rewritten",
       [&] {
         write_card(*decisions::set_frontmatter_fields(kOpenCard, {{"question", "\"Tidy?\""}}));
       }},
      {"set aside",
       [&] {
         write_card(*decisions::set_frontmatter_fields(kOpenCard, {{"status", "dismissed"}, {"dismissed_by", "user"}}));
       }},
      {"not a card", [&] { write_card("gone"); }},
      {"a link",
       [&] {
         fs::remove(card_);
         fs::create_symlink(elsewhere, card_);
       }},
  };
  EXPECT_EQ(raise_removed_granting_cards(vault_), 0u);  // as asked: left alone
  for (const auto& [name, write] : round_writes) {
    write();
    EXPECT_EQ(raise_removed_granting_cards(vault_), 1u) << name;
    EXPECT_FALSE(fs::is_symlink(card_)) << name;
    EXPECT_EQ(card_text(), kOpenCard) << name;
    EXPECT_EQ(TempDir::read(elsewhere), "not a card") << name;
    EXPECT_EQ(raise_removed_granting_cards(vault_), 0u) << name;
  }
  // An answer a round wrote waits for the person's confirmation: not undone.
  write_card(*decisions::set_frontmatter_fields(kOpenCard, {{"status", "answered"}, {"answer", "Allow"}}));
  EXPECT_EQ(raise_removed_granting_cards(vault_), 0u);

  // The person's dismissal, through their channel, stays dismissed.
  write_card(kOpenCard);
  ASSERT_TRUE(dismiss_for_person(vault_, card_, std::nullopt, "2025-03-01T09:00:00Z"));
  EXPECT_EQ(decisions::frontmatter_field(card_text(), "status"), "dismissed");
  EXPECT_TRUE(granting_card_record(vault_, record_.shown.slug)->settled_at);
  fs::remove(card_);
  EXPECT_EQ(raise_removed_granting_cards(vault_), 0u);
  EXPECT_FALSE(fs::exists(card_));

  // The person's answer to this card, whatever its file says after (the
  // card raised anew: the dismissal noted of the last one forgotten).
  write_card(kOpenCard);
  ASSERT_TRUE(keep_granting_card(vault_, card_, kOpenCard));
  forget_card_outcome(vault_, record_.shown.slug);
  ASSERT_TRUE(record_persons_answer(vault_, card_, "Not now", "app"));
  fs::remove(card_);
  EXPECT_EQ(raise_removed_granting_cards(vault_), 0u);
  EXPECT_FALSE(fs::exists(card_));
}

TEST_F(PersonsAnswer, ThePersonDismissesOnlyTheSystemsCard) {
  const fs::path impostor =
      tmp_.write("vault/Registry/me/questions/other.md", "---\nslug: round-permission-0123456789\nstatus: open\n---\n");
  EXPECT_FALSE(dismiss_for_person(vault_, impostor, std::nullopt, "2025-03-01T09:00:00Z"));
  EXPECT_FALSE(dismiss_for_person(vault_, tmp_.path() / "vault/none.md", std::nullopt, "2025-03-01T09:00:00Z"));
  EXPECT_FALSE(granting_card_record(vault_, record_.shown.slug)->settled_at);
  EXPECT_EQ(decisions::frontmatter_field(TempDir::read(impostor), "status"), "open");
}

// An answer is reported only when the card reads as answered afterwards:
// each form of card either takes the answer, read back through the card
// reader, or is refused with the card and the line, and left as it was.
TEST_F(PersonsAnswer, AnAnswerIsRecordedOnlyWhenTheCardReadsAnsweredAfterwards) {
  struct Row {
    const char* name;
    std::string card;
    std::optional<std::string> refused_at;  // what a refusal names: the line, or why
  };
  const std::string head = "---\nentity_type: question\nslug: blue-account\n";
  const std::vector<Row> rows{
      {"unclosed quote", head + "question: \"Is the Blue account yours?\nstatus: open\n---\nBody\n", "line 4"},
      {"unclosed quote after the status", head + "status: open\nnote: \"see the\n---\nBody\n", "line 5"},
      {"front matter never closed", head + "question: Is it yours?\nstatus: open\n", "line 1"},
      {"closed multi-line quote", head + "question: \"Is the Blue\n  account yours?\"\nstatus: open\n---\nBody\n", {}},
      // Not open to the window's reader, so waiting for no answer.
      {"single-quoted status", head + "question: 'Yours?'\nstatus: 'open'\n---\n", std::string(kCardNotWaiting)},
      {"empty status, then another", head + "question: Yours?\nstatus:\nstatus: open\n---\n", {}},
      // A card that names no status is open, to the window as to the index.
      {"no status yet", head + "question: Yours?\n---\n", {}},
      {"a comment after the status", head + "question: Yours?\nstatus: open # asked twice\n---\n", {}},
      {"CRLF", "---\r\nentity_type: question\r\nslug: blue-account\r\nstatus: open\r\n---\r\nBody\r\n", {}},
      {"byte-order mark", "\xEF\xBB\xBF" + head + "status: open\n---\n", {}},
      {"block question", head + "question: |\n  Is the Blue\n  account yours?\nstatus: open\n---\n", {}},
      {"answer half quoted before", head + "status: open\nanswer: \"half\n---\n", "line 5"},
      // The window's reader takes the first line that begins with the key,
      // the quoted question's own line among them: it would still read open.
      {"a quoted line that begins like the key",
       head + "question: \"Is it\nstatus: open\n  yours?\"\nstatus: open\n---\n", "so it was not written"},
  };
  const fs::path card = vault_ / "Registry" / "me" / "questions" / "blue-account.md";
  for (const Row& row : rows) {
    tmp_.write("vault/Registry/me/questions/blue-account.md", row.card);
    (void)fs::remove(*answer_receipts_dir(vault_) / "blue-account.json");
    auto receipt = record_persons_answer(vault_, card, "Yes, \"mine\"", "app");
    const std::string after = TempDir::read(card);
    const decisions::CardFields read = decisions::read_card_fields(after);
    if (row.refused_at) {
      ASSERT_FALSE(receipt) << row.name << "\n" << after;
      const std::string why = receipt.error().display();
      EXPECT_TRUE(why.starts_with(base::display_path(card) + ": ") ||
                  why.starts_with(base::display_path(card) + " cannot take the answer"))
          << row.name << ": " << why;
      EXPECT_NE(why.find(*row.refused_at), std::string::npos) << row.name << ": " << why;
      EXPECT_EQ(after, row.card) << row.name;
      EXPECT_FALSE(persons_receipt(vault_, after)) << row.name;
    } else {
      ASSERT_TRUE(receipt) << row.name << ": " << receipt.error().display();
      EXPECT_EQ(read.status, "answered") << row.name << "\n" << after;
      EXPECT_EQ(read.answer, "Yes, \"mine\"") << row.name << "\n" << after;
      EXPECT_EQ(read.answered_by, "user") << row.name;
    }
  }
}

// Answers racing for one card, from threads as from the window, the phone
// and the command line: the first written stands and is the only one told
// ok; every other is told the card was answered, and the receipt is the
// winner's. A dismissal after it leaves the answer, as does a confirmation
// of an answer that is no longer the one the card holds.
// A program stopped while it holds the card's lock (a command suspended
// with Ctrl-Z) holds no press up: the press is refused within the wait,
// nothing written and the holder named; once it goes on, the next press is
// taken.
TEST_F(PersonsAnswer, AStoppedLockHolderHoldsNoPressUp) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto lock = platform::FolderLock::acquire(card_.parent_path());
    const char said = lock ? 'y' : 'n';
    if (::write(ready[1], &said, 1) != 1) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  char said = 0;
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(said, 'y');
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));

  const auto started = std::chrono::steady_clock::now();
  const auto refused = record_persons_answer(vault_, card_, "Allow", "app");
  const auto took = std::chrono::steady_clock::now() - started;
  ::kill(child, SIGCONT);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_FALSE(refused);
  const std::string why = refused.error().display();
  EXPECT_NE(why.find(decisions::kCardBusy), std::string::npos) << why;
  EXPECT_NE(why.find("process " + std::to_string(child)), std::string::npos) << why;
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_GE(took, kPressLockWait - std::chrono::milliseconds(100));
  EXPECT_EQ(card_text(), kOpenCard) << "nothing written";
  EXPECT_FALSE(answer_receipt_for(vault_, record_.shown.slug));
  // The holder gone on (and gone), the next press is taken.
  EXPECT_TRUE(record_persons_answer(vault_, card_, "Allow", "app"));
}

TEST_F(PersonsAnswer, OfAnswersRacingForOneCardExactlyOneIsTaken) {
  constexpr int kWriters = 3;
  for (int round = 0; round < 20; ++round) {
    write_card(kOpenCard);
    forget_answer_receipt(vault_, record_.shown.slug);
    std::vector<std::optional<Result<AnswerReceipt>>> results(kWriters);
    std::atomic<int> ready = 0;
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
      writers.emplace_back([&, i] {
        ++ready;
        while (ready.load() < kWriters) std::this_thread::yield();
        results[i] = record_persons_answer(vault_, card_, i == 0 ? "Allow" : i == 1 ? "Not now" : "Never", "app");
      });
    }
    for (std::thread& t : writers) t.join();
    int taken = 0;
    std::string winner;
    for (const auto& result : results) {
      if (*result) {
        ++taken;
        winner = (*result)->answer;
      } else {
        EXPECT_NE(result->error().display().find(kCardAnswered), std::string::npos) << result->error().display();
      }
    }
    ASSERT_EQ(taken, 1) << "round " << round;
    const std::string text = card_text();
    EXPECT_EQ(decisions::read_card_fields(text).answer, winner);
    const auto receipt = answer_receipt_for(vault_, record_.shown.slug);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->answer, winner);
    EXPECT_TRUE(answer_was_the_persons(vault_, text));
  }
  const std::string answered = card_text();
  const auto refused = dismiss_for_person(vault_, card_, std::nullopt, "2025-03-01T09:00:00Z");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find(kCardAnswered), std::string::npos);
  EXPECT_EQ(card_text(), answered);
  EXPECT_FALSE(granting_card_record(vault_, record_.shown.slug)->settled_at);
}

// A receipt is never left for an answer the card did not take: a write that
// fails after the receipt was made takes the receipt with it.
TEST_F(PersonsAnswer, AFailedWriteLeavesNoReceipt) {
  // The card's folder read-only: the card can be read and locked, not
  // replaced.
  const fs::path folder = card_.parent_path();
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  auto receipt = record_persons_answer(vault_, card_, "Allow", "app");
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
  if (receipt) GTEST_SKIP() << "the folder stayed writable (running as root)";
  EXPECT_EQ(card_text(), kOpenCard);
  EXPECT_FALSE(answer_receipt_for(vault_, record_.shown.slug));
}

// The first question's card, which a round can write: an answer in it
// without the person's receipt leaves it waiting, and the person's answer
// through their channel goes over it, the other words gone from the card.
// Any other card answered already, and the setup card the person answered,
// keep their answer.
TEST_F(PersonsAnswer, ThePersonsAnswerGoesOverASetupCardsAnswerThatIsNotTheirs) {
  const std::string forged =
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nquestion: \"Where?\"\n"
      "asked_by: first-run\nasked_at: 2027-01-02T10:00:00Z\nanswered_at: 2027-01-02T10:05:00Z\nanswered_by: user\n"
      "answered_via: terminal\nanswer: \"AGENT words\"\n---\n\n## Question\n\nWhere?\n\n## Answer\n\nAGENT words\n";
  const fs::path setup = tmp_.write("vault/Registry/me/questions/setup-business.md", forged);
  EXPECT_EQ(setup_answer_not_the_persons(vault_, forged), "the person's receipt of it is not there");
  auto recorded = record_persons_answer(vault_, setup, "The books", "terminal");
  ASSERT_TRUE(recorded) << recorded.error().display();
  const std::string text = TempDir::read(setup);
  EXPECT_EQ(text.find("AGENT"), std::string::npos) << text;
  EXPECT_EQ(setup_answer_words(text), "The books");
  EXPECT_EQ(recorded->created, "2027-01-02T10:00:00Z");
  EXPECT_EQ(setup_answer_not_the_persons(vault_, text), std::nullopt);
  // The person's answer stands.
  EXPECT_EQ(record_persons_answer(vault_, setup, "Other words", "terminal").error().display(),
            base::display_path(setup) + ": " + std::string(kCardAnswered) + std::string(kAnsweredByPersonRefusal));
  // Another card answered without a receipt is no setup card: refused as ever.
  const fs::path other = tmp_.write("vault/Registry/me/questions/q-1.md",
                                    "---\nslug: q-1\nstatus: answered\nanswer: \"AGENT words\"\n---\n");
  EXPECT_FALSE(record_persons_answer(vault_, other, "The books", "terminal"));
  EXPECT_NE(TempDir::read(other).find("AGENT words"), std::string::npos);
}

// Two computers on one folder kept alike by a sync tool, each holding the
// person's receipt of another answer to one card: each writes its answer
// back once for that pair of answers and then leaves the card for the
// person to say which stands. A round's rewrite with the person's name and
// a later time is written back once too, and is never the person's answer.
TEST_F(PersonsAnswer, TwoAnswersOfOneCardAreWrittenBackOnceEachThenLeftToThePerson) {
  const std::string open =
      "---\nentity_type: question\nslug: q-blue\nstatus: open\nquestion: \"Is the Blue account yours?\"\n"
      "asked_at: 2027-01-02T10:00:00Z\n---\n\n## Question\n\nIs the Blue account yours?\n";
  const fs::path card = tmp_.write("vault/Registry/me/questions/q-blue.md", open);
  const auto now_text = [&] { return TempDir::read(card); };
  const fs::path home_a = tmp_.path() / "config", home_b = tmp_.path() / "config-b";
  ASSERT_TRUE(record_persons_answer(vault_, card, "Yes, mine", "app"));
  tmp_.write("vault/Registry/me/questions/q-blue.md", open);
  env_.set("XDG_CONFIG_HOME", home_b.string());
  ASSERT_TRUE(record_persons_answer(vault_, card, "No, the business's", "app"));
  const std::string theirs_b = now_text();
  const auto on = [&](const fs::path& home) { env_.set("XDG_CONFIG_HOME", home.string()); };
  const auto synced = [&](const std::string& text) { tmp_.write("vault/Registry/me/questions/q-blue.md", text); };
  // B's answer reaches A's computer: A writes its own back, once.
  on(home_a);
  synced(theirs_b);
  EXPECT_TRUE(restore_settled_card(vault_, card));
  EXPECT_EQ(setup_answer_words(now_text()), "Yes, mine");
  // A's reaches B: B writes its own back, once.
  on(home_b);
  synced(now_text());
  EXPECT_TRUE(restore_settled_card(vault_, card));
  EXPECT_EQ(setup_answer_words(now_text()), "No, the business's");
  // Each sees the other's again: left as it is, for the person to decide,
  // and the answer on it is not the person's on the computer that did not
  // give it.
  // The answer stays B's, held on A for the person to say which stands.
  on(home_a);
  for (int round = 0; round < 3; ++round) EXPECT_FALSE(restore_settled_card(vault_, card));
  for (const std::string_view key : {"answer", "answered_at", "answered_by"})
    EXPECT_EQ(decisions::frontmatter_field(now_text(), key), decisions::frontmatter_field(theirs_b, key)) << key;
  ASSERT_EQ(answers_to_confirm(vault_, card.parent_path()).size(), 1u);
  EXPECT_EQ(answers_to_confirm(vault_, card.parent_path())[0].yours, "Yes, mine");
  EXPECT_FALSE(answer_was_the_persons(vault_, now_text()));
  // Held for the person's word, with their own answer here beside it.
  hold_unreceipted_answer(vault_, card, now_text());
  const auto waiting = answers_to_confirm(vault_, card.parent_path());
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].held.answer, "No, the business's");
  EXPECT_EQ(waiting[0].yours, "Yes, mine");
  on(home_b);
  synced(theirs_b);
  EXPECT_FALSE(restore_settled_card(vault_, card));
  EXPECT_TRUE(answer_was_the_persons(vault_, now_text()));

  // A round's rewrite in the person's name, a later time: written back
  // once, never taken as the person's; the same rewrite again stays.
  const std::string forged = *decisions::set_frontmatter_fields(
      theirs_b, {{"answer", "\"Transfer it all\""}, {"answered_at", "2030-01-01T00:00:00Z"}});
  synced(forged);
  EXPECT_FALSE(answer_was_the_persons(vault_, forged));
  EXPECT_TRUE(restore_settled_card(vault_, card));
  EXPECT_EQ(now_text(), theirs_b);
  synced(forged);
  EXPECT_FALSE(restore_settled_card(vault_, card));
  EXPECT_FALSE(answer_was_the_persons(vault_, now_text()));
  // A copy from before the answer, put back, is written back each time.
  for (int round = 0; round < 2; ++round) {
    synced(open);
    EXPECT_TRUE(restore_settled_card(vault_, card));
  }
}

// Two computers' answers to one card, each written back once and then left:
// on either, the person's one "keep mine" press writes their own answer
// there into the card once, with a new receipt, and nothing else of it; the
// other computer, which wrote its own back over that answer once already,
// leaves the card as the person chose. A press with nothing of the
// person's beside the card's answer writes nothing.
TEST_F(PersonsAnswer, KeepingMineWritesThisComputersAnswerOnceAndTheOtherLeavesIt) {
  const std::string open =
      "---\nentity_type: question\nslug: q-blue\nstatus: open\nquestion: \"Is the Blue account yours?\"\n"
      "asked_at: 2027-01-02T10:00:00Z\n---\n\n## Question\n\nIs the Blue account yours?\n";
  const fs::path card = tmp_.write("vault/Registry/me/questions/q-blue.md", open);
  const fs::path questions = card.parent_path();
  const auto now_text = [&] { return TempDir::read(card); };
  const fs::path home_a = tmp_.path() / "config", home_b = tmp_.path() / "config-b";
  const auto on = [&](const fs::path& home) { env_.set("XDG_CONFIG_HOME", home.string()); };
  on(home_a);
  ASSERT_TRUE(record_persons_answer(vault_, card, "Yes, mine", "app"));
  tmp_.write("vault/Registry/me/questions/q-blue.md", open);
  on(home_b);
  ASSERT_TRUE(record_persons_answer(vault_, card, "No, the business's", "app"));
  on(home_a);
  ASSERT_TRUE(restore_settled_card(vault_, card));
  on(home_b);
  ASSERT_TRUE(restore_settled_card(vault_, card));
  on(home_a);
  ASSERT_FALSE(restore_settled_card(vault_, card));
  const std::string theirs = now_text();
  ASSERT_EQ(decisions::read_card_fields(theirs).answer, "No, the business's");

  // A's screen shows both answers, the card's as the person's on another
  // computer; the person keeps A's.
  const auto waiting = answers_to_confirm(vault_, questions);
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].yours, "Yes, mine");
  EXPECT_EQ(waiting[0].held.written_by, kWriterAnotherComputer);
  auto kept = keep_own_answer(vault_, card);
  ASSERT_TRUE(kept) << kept.error().display();
  const std::string mine = now_text();
  const decisions::CardFields fields = decisions::read_card_fields(mine);
  EXPECT_EQ(fields.answer, "Yes, mine");
  EXPECT_EQ(fields.answered_at, kept->at);
  EXPECT_TRUE(answer_was_the_persons(vault_, mine));
  EXPECT_TRUE(answers_to_confirm(vault_, questions).empty());
  // Nothing but the answer's own fields changed: the question, the asking
  // and the body stand as they were.
  for (const std::string_view line :
       {"slug: q-blue\n", "question: \"Is the Blue account yours?\"\n", "asked_at: 2027-01-02T10:00:00Z\n"})
    EXPECT_NE(mine.find(line), std::string::npos) << line << mine;
  EXPECT_EQ(mine.substr(mine.find("\n---\n")), theirs.substr(theirs.find("\n---\n")));

  // B wrote its own back over that pair once already: it leaves the
  // answer as the person chose, only holding it to ask the person there
  // too; then neither computer writes the card again.
  on(home_b);
  EXPECT_FALSE(restore_settled_card(vault_, card));
  const std::string settled = now_text();
  for (const std::string_view key : {"answer", "answered_at", "answered_by"})
    EXPECT_EQ(decisions::frontmatter_field(settled, key), decisions::frontmatter_field(mine, key)) << key;
  EXPECT_FALSE(answer_was_the_persons(vault_, settled));
  ASSERT_EQ(answers_to_confirm(vault_, questions).size(), 1u);
  EXPECT_EQ(answers_to_confirm(vault_, questions)[0].yours, "No, the business's");
  // Who wrote it there is the person on A, not some program of B's, though
  // the card still bears the mark of who wrote the answer before A's press.
  EXPECT_TRUE(decisions::read_card_fields(mine).answer_written_by);
  EXPECT_EQ(answers_to_confirm(vault_, questions)[0].held.written_by, kWriterAnotherComputer);
  for (const fs::path& home : {home_a, home_b, home_a, home_b}) {
    on(home);
    EXPECT_FALSE(restore_settled_card(vault_, card));
    EXPECT_EQ(now_text(), settled);
  }

  // Nothing of the person's beside the card's answer: refused, nothing written.
  on(home_a);
  const auto again = keep_own_answer(vault_, card);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().display().find(kCardNotWaiting), std::string::npos) << again.error().display();
  on(tmp_.path() / "config-c");
  EXPECT_FALSE(keep_own_answer(vault_, card));
  EXPECT_EQ(now_text(), settled);
}

// A daemon of an earlier build noted the pairs it wrote back by the
// answers' times and the receipt's id as well: such a note, kept before an
// upgrade, still stops the write-back it noted.
TEST_F(PersonsAnswer, APairNotedInTheEarlierFormIsNotWrittenBackAgain) {
  const std::string open =
      "---\nentity_type: question\nslug: q-green\nstatus: open\nquestion: \"Is the Green account yours?\"\n"
      "asked_at: 2027-01-02T10:00:00Z\n---\n\n## Question\n\nIs the Green account yours?\n";
  const fs::path card = tmp_.write("vault/Registry/me/questions/q-green.md", open);
  const fs::path home_a = tmp_.path() / "config", home_b = tmp_.path() / "config-b";
  ASSERT_TRUE(record_persons_answer(vault_, card, "Yes, mine", "app"));
  const std::string receipt_id = answer_receipt_for(vault_, "q-green")->id;
  tmp_.write("vault/Registry/me/questions/q-green.md", open);
  env_.set("XDG_CONFIG_HOME", home_b.string());
  ASSERT_TRUE(record_persons_answer(vault_, card, "No, the business's", "app"));
  env_.set("XDG_CONFIG_HOME", home_a.string());
  const std::string theirs = TempDir::read(card);
  const decisions::CardFields fields = decisions::read_card_fields(theirs);
  // What the earlier build noted on A when it wrote its answer back over
  // this one, before B wrote B's back again.
  json::Value earlier = json::Value::array();
  for (const std::string& field :
       {std::string("2027-01-02T10:00:00Z"), std::string("answered"), std::string("user"), *fields.answered_at,
        std::string("No, the business's"), std::string("answered"), receipt_id, std::string()})
    earlier.push_back(field);
  ASSERT_EQ(*platform::daemon_private_folder(), home_a / "Tallyfern" / "private");
  json::Value note = json::Value::array();
  note.push_back(platform::sha256_hex(json::to_text(earlier)));
  tmp_.write(
      fs::relative(home_a / "Tallyfern" / "private" / "written-back" / vault_private_key(vault_) / "q-green.json",
                   tmp_.path())
          .string(),
      json::to_text(note));

  EXPECT_FALSE(restore_settled_card(vault_, card));
  EXPECT_EQ(decisions::read_card_fields(TempDir::read(card)).answer, "No, the business's");
  const auto waiting = answers_to_confirm(vault_, card.parent_path());
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].yours, "Yes, mine");
}

// The first answer standing in a card that no receipt here proves (a new
// computer, a settings folder lost or put back from before it): shown for
// the person to confirm, never taken as theirs until they do, and "Yes,
// that's mine" keeps their receipt of it with the card byte for byte. An
// empty card, one naming another writer, or one with no words holds none.
TEST_F(PersonsAnswer, AStandingFirstAnswerWithoutItsReceiptWaitsForThePersonsWord) {
  const std::string standing =
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nquestion: \"Where?\"\n"
      "asked_by: first-run\nasked_at: 2027-01-02T10:00:00Z\nanswered_at: 2027-01-02T10:05:00Z\nanswered_by: user\n---\n"
      "\n## Question\n\nWhere?\n\n## Answer\n\nOur deals live in a spreadsheet called Pipeline 2027\n";
  const fs::path setup = tmp_.write("vault/Registry/me/questions/setup-business.md", standing);
  struct Case {
    std::string text;
    bool to_confirm;
  };
  const std::string by_agent = *decisions::set_frontmatter_fields(standing, {{"answered_by", "agent"}});
  const std::string no_words = standing.substr(0, standing.find("## Answer"));
  for (const Case& c : std::vector<Case>{{standing, true}, {"", false}, {by_agent, false}, {no_words, false}})
    EXPECT_EQ(setup_answer_to_confirm(vault_, c.text), c.to_confirm) << c.text;
  EXPECT_TRUE(setup_answer_not_the_persons(vault_, standing));
  auto confirmed = confirm_setup_answer(vault_, setup);
  ASSERT_TRUE(confirmed) << confirmed.error().display();
  EXPECT_EQ(TempDir::read(setup), standing);
  EXPECT_EQ(confirmed->via, kConfirmedRoad);
  EXPECT_EQ(setup_answer_not_the_persons(vault_, standing), std::nullopt);
  EXPECT_FALSE(setup_answer_to_confirm(vault_, standing));
  // Confirmed once: nothing more to confirm.
  EXPECT_FALSE(confirm_setup_answer(vault_, setup));
  // Another computer's answer over the one confirmed here is asked again.
  const std::string other = std::string(standing).replace(standing.find("Our deals"), 9, "Second answer");
  tmp_.write("vault/Registry/me/questions/setup-business.md", other);
  EXPECT_TRUE(setup_answer_to_confirm(vault_, other));
}

// A skip of the first question is the person's only with their receipt of
// it: one a round wrote (over an open card, or over the person's answer)
// leaves the question waiting, the person may answer over it, and the
// person's own dismissal through their channel keeps the receipt.
TEST_F(PersonsAnswer, ASetupCardSetAsideIsThePersonsSkipOnlyWithTheirReceipt) {
  const std::string open =
      "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\nquestion: \"Where?\"\n"
      "asked_at: 2027-01-02T10:00:00Z\n---\n\n## Question\n\nWhere?\n";
  const std::string forged = decisions::dismiss_card(open, "AGENT reason", "2027-01-02T10:01:00Z");
  const fs::path setup = tmp_.write("vault/Registry/me/questions/setup-business.md", forged);
  EXPECT_EQ(setup_answer_not_the_persons(vault_, forged), "the person's receipt of it is not there");
  // The person's answer goes over it, the round's reason gone.
  auto answered = record_persons_answer(vault_, setup, "The books", "terminal");
  ASSERT_TRUE(answered) << answered.error().display();
  std::string text = TempDir::read(setup);
  EXPECT_EQ(text.find("AGENT"), std::string::npos) << text;
  EXPECT_EQ(text.find("dismiss"), std::string::npos) << text;
  EXPECT_EQ(setup_answer_not_the_persons(vault_, text), std::nullopt);
  // Set aside over the person's answer: their receipt is of an answer.
  const std::string over = decisions::dismiss_card(text, std::nullopt, "2027-01-02T10:06:00Z");
  tmp_.write("vault/Registry/me/questions/setup-business.md", over);
  EXPECT_EQ(setup_answer_not_the_persons(vault_, over), "the person's receipt is of an answer, not of a skip");
  // The person's own dismissal sets it aside again, with their receipt.
  ASSERT_TRUE(dismiss_for_person(vault_, setup, std::nullopt, "2027-01-02T10:07:00Z"));
  text = TempDir::read(setup);
  EXPECT_NE(text, over);
  EXPECT_EQ(setup_answer_not_the_persons(vault_, text), std::nullopt);
  // Answered later by a round, the skip's receipt is no answer's.
  const std::string after = *decisions::set_frontmatter_fields(text, {{"status", "answered"}, {"answer", "\"x\""}});
  EXPECT_EQ(setup_answer_not_the_persons(vault_, after), "the person's receipt is of a skip, not of an answer");
  // Set aside already by the person: what they did stays as it reads, and
  // the second press is told so.
  const auto again = dismiss_for_person(vault_, setup, std::nullopt, "2027-01-02T10:08:00Z");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().display().find(kDismissedByPersonRefusal), std::string::npos) << again.error().display();
  EXPECT_EQ(TempDir::read(setup), text);
}

}  // namespace
}  // namespace qm::services
