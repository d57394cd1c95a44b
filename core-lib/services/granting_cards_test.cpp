#include "core-lib/services/granting_cards.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/sha256.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;

// A record is read again once its file changed: replaced by a new record,
// or spoiled in place after it was read and kept.
TEST(GrantingCards, ARecordReplacedOrSpoiledInPlaceIsReadAnew) {
  qm::testing::TempDir tmp;
  qm::testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", (tmp.path() / "config").string());
  const fs::path vault = tmp.path() / "vault";
  const std::string slug = "round-permission-0123456789";
  const auto card_text = [&](std::string_view question) {
    return "---\nentity_type: question\nslug: " + slug + "\nquestion: \"" + std::string(question) +
           "\"\nstatus: open\nasked_at: 2025-03-01T08:00:00Z\nround_permission: \"Bash(git status)\"\n---\n";
  };
  const fs::path card = tmp.write("vault/Registry/me/questions/" + slug + ".md", card_text("Allow it?"));
  ASSERT_TRUE(keep_granting_card(vault, card, card_text("Allow it?")));
  ASSERT_EQ(granting_card_record(vault, slug)->shown.question, "Allow it?");
  ASSERT_TRUE(keep_granting_card(vault, card, card_text("Allow that?")));
  ASSERT_EQ(granting_card_record(vault, slug)->shown.question, "Allow that?");

  fs::path file;
  for (const auto& entry : fs::recursive_directory_iterator(*platform::daemon_private_folder()))
    if (entry.path().filename() == slug + ".json") file = entry.path();
  ASSERT_FALSE(file.empty());
  // Read once its stamp lies before the file clock's tick, so that it is kept.
  while (platform::file_stamp(file)->changed_ns >= platform::file_clock_ns())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(granting_card_record(vault, slug));
  std::string text = qm::testing::TempDir::read(file);
  text.replace(text.find("Allow that?"), 11, "Allow this?");
  std::ofstream(file, std::ios::trunc | std::ios::binary) << text;
  EXPECT_FALSE(granting_card_record(vault, slug)) << "a record whose digest no longer holds grants nothing";
}

// A card's claim is read the same however its front matter writes the
// fields: quoted, unquoted, or not at all; a card claiming nothing with no
// record of its name stands as plain.
// A judgment is a bill card when its question holds the whole word "pay"
// or "approve", in any case; a letter beyond ASCII belongs to the word.
TEST(GrantingCards, AJudgmentNamesABillByAWholeWord) {
  const struct {
    std::string_view kind, question;
    bool bill;
  } cases[] = {
      {"payment", "anything", true},
      {" payment ", "", true},
      {"judgment", "Pay the landlord?", true},
      {"judgment", "Shall I APPROVE it", true},
      {"judgment", "pay", true},
      {"judgment", "the landlord's pay.", true},
      {"judgment", "pay's due", true},
      {"judgment", "repay the loan", false},
      {"judgment", "approved already", false},
      {"judgment", "payé", false},
      {"judgment", "pay\xc3", false},
      {"judgment", "", false},
      {"photos", "pay", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_a_bill(c.kind, c.question), c.bill) << c.kind << " / " << c.question;
}

TEST(GrantingCards, AClaimIsSeenInEveryWritingOfItsFieldsAndAPlainCardStandsAsPlain) {
  const auto card = [](std::string fields) { return "---\nslug: c1\nstatus: open\n" + fields + "---\n\nBody\n"; };
  struct Case {
    std::string fields;
    std::string_view kind;
  } cases[] = {
      {"kind: consent\naccept_answer: yes\n", kConsentCard},
      {"kind: \"consent\"\n", kConsentCard},
      {"kind: 'consent'\n", kConsentCard},
      {"kind: consenting\n", kPlainCard},
      {"question: Give consent?\n", kPlainCard},
      {"round_permission: Bash(git status)\n", kRoundPermissionCard},
      {"leaving_send: 'a.pdf'\nleaving_sha256: ab\n", kLeavingCard},
      {"kind: judgment\n", kPlainCard},
      {"kind: payment\ncontext: Water, 40 EUR\n", kPaymentCard},
      {"kind: judgment\nquestion: \"Pay the water bill?\"\n", kPaymentCard},
  };
  const auto no_record = [](std::string_view) -> std::optional<GrantingCard> { return std::nullopt; };
  for (const Case& c : cases) {
    const std::string text = card(c.fields);
    EXPECT_EQ(shown_card_of(text).kind, c.kind) << c.fields;
    const CardStandingOf standing = card_standing_among(no_record, "/v/Notes/questions/c1.md", text);
    EXPECT_EQ(standing.standing, c.kind == kPlainCard ? CardStanding::plain : CardStanding::impostor) << c.fields;
  }
}

// Who asked is part of what a card shows: its hash tells askers apart and a
// record holding it sees a file that names another asker as rewritten. A
// record kept before it was shown (none held) keeps its hash and still
// stands for a file that names an asker, and so does its channel form.
TEST(GrantingCards, WhoAskedIsShownAndRecordsKeptBeforeStillStand) {
  const auto card = [](std::string_view by) {
    return "---\nslug: c1\nstatus: open\nround_permission: Bash(ls)\nasked_by: " + std::string(by) + "\n---\n";
  };
  const ShownCard daily = shown_card_of(card("dreamer:daily"));
  ASSERT_EQ(daily.asked_by, "dreamer:daily");
  EXPECT_NE(shown_card_sha256(daily), shown_card_sha256(shown_card_of(card("dreamer:weekly"))));
  EXPECT_FALSE(file_shows(shown_card_of(card("dreamer:weekly")), daily));
  EXPECT_TRUE(file_shows(daily, daily));

  ShownCard older = daily;
  older.asked_by.reset();
  older.card_kind.reset();
  const std::string older_hash = shown_card_sha256(older);
  EXPECT_EQ(older_hash,
            shown_card_sha256(shown_card_of("---\nslug: c1\nstatus: open\nround_permission: Bash(ls)\n---\n")))
      << "a card naming no asker hashes as before";
  EXPECT_TRUE(file_shows(daily, older));
  // The channel's form carries what was shown, and its hash still holds.
  GrantingCard record{older, older_hash, "/v/Notes/questions/c1.md", ""};
  EXPECT_EQ(granting_card_from_json(granting_card_json(record)), record);
  record.shown = daily;
  record.sha256 = shown_card_sha256(daily);
  EXPECT_EQ(granting_card_from_json(granting_card_json(record)), record);
}

// Kept records hold the hash of what their card showed, and answers send it
// back: it stays the hash of the record's JSON text as records were first
// hashed, whatever the card holds (quotes, line ends, control bytes, other
// scripts) and whichever of the daemon's fields it carries.
TEST(GrantingCards, WhatACardShowedHashesAsItsRecordsTextAlways) {
  const ShownCard plain{std::string(kPlainCard), "c1", "2026-12-01", "Pay \"rent\"?\nOr \\", "a\tb\x01", "Yes|No", ""};
  ShownCard daemons = plain;
  daemons.kind = kConsentCard;
  daemons.grants = "Accept";
  daemons.asked_for = "Bash(ls)";
  daemons.round = "daily";
  daemons.round_words = "Die Runde \u00e4\u6771";
  daemons.asked_by = "dreamer:daily";
  daemons.card_kind = "consent";
  ShownCard some = plain;
  some.round = "";
  some.card_kind = "judgment";
  const std::string fields =
      R"j({"kind":"question","slug":"c1","created":"2026-12-01","question":"Pay \"rent\"?\nOr \\",)j"
      R"j("note":"a\tb\u0001","choices":"Yes|No","grants":"")j";
  const std::pair<ShownCard, std::string> cases[] = {
      {plain, fields + "}"},
      {daemons, R"j({"kind":"consent","slug":"c1","created":"2026-12-01","question":"Pay \"rent\"?\nOr \\",)j"
                R"j("note":"a\tb\u0001","choices":"Yes|No","grants":"Accept","asked_for":"Bash(ls)",)j"
                R"j("round":"daily","round_words":"Die Runde )j"
                "\u00e4\u6771"
                R"j(","asked_by":"dreamer:daily",)j"
                R"j("card_kind":"consent"})j"},
      {some, fields + R"j(,"round":"","card_kind":"judgment"})j"},
      {ShownCard{}, R"j({"kind":"","slug":"","created":"","question":"","note":"","choices":"","grants":""})j"},
  };
  for (const auto& [shown, text] : cases)
    EXPECT_EQ(shown_card_sha256(shown), platform::sha256_hex("quillmoor shown card v1\n" + text)) << text;
}

}  // namespace
}  // namespace qm::services
