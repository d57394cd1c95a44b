#include "core-lib/services/consent/consent_gate.h"

#include <functional>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "codec/json_writer.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/testing/identity_vault.h"
#include "core-lib/services/testing/answer_rewrites.h"
#include "base/testing/log_capture.h"
#include "decisions/card_frontmatter.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace qm::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kRefusal =
    "Not started: Tallyfern has not been allowed to work as you yet. Answer the card that says what that means (it is "
    "on your queue, on this computer and on your phone); then ask again.";

std::string consent_read(const fs::path& path) { return platform::read_file(path).value_or(""); }
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
void age(const fs::path& path, std::chrono::hours hours) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - hours);
}

class ConsentGate : public testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    fs::create_directories(vault());
  }
  fs::path card() const { return registry() / "alice" / "questions" / "may-i-work-as-you.md"; }
  fs::path record() const { return vault() / ".tallyfern" / "browser-handover.json"; }
  // The card as the queue shows it after the person's action.
  void answer(std::string_view status, std::string_view answer_text) {
    auto text = decisions::set_frontmatter_fields(
        consent_read(card()), {{"status", std::string(status)}, {"answer", decisions::yaml_quote(answer_text)}});
    ASSERT_TRUE(text);
    write(card(), *text);
  }
};

TEST_F(ConsentGate, RefusesUntilAcceptedAndRaisesTheCardOnce) {
  configure();
  testing::LogCapture log;
  for (int i = 0; i < 3; ++i) {
    auto gate = consent_gate(vault());
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().display(), kRefusal);
  }
  EXPECT_EQ(log.count("Consent gate: refused to start an agent in " + vault().string() +
                      " (the acceptance card is unanswered)"),
            1);
  EXPECT_EQ(log.count("Consent card: put on the queue at " + card().string()), 1);

  const std::string text = consent_read(card());
  const std::string stamp = *decisions::frontmatter_field(text, "asked_at");
  EXPECT_EQ(
      text,
      "---\n"
      "entity_type: question\n"
      "slug: may-i-work-as-you\n"
      "question: \"Before I start working on your PC as you\"\n"
      "status: open\n"
      "asked_by: app:consent\n"
      "asked_at: " +
          stamp +
          "\n"
          "urgency: high\n"
          "kind: consent\n"
          "note: \"Tallyfern uses an AI that works as you: it reads your files, uses a browser signed in as you and "
          "runs commands on this PC. AI makes mistakes. Everything it does on your behalf, every action it takes, is "
          "your responsibility, whether or not you checked it first. Tallyfern comes with no warranty and is not "
          "financial, tax, legal or other professional advice.\\n\\nBy continuing you accept the terms of Tallyfern "
          "(https://tallyfern.app/legal/terms) and the terms of your AI provider, Anthropic "
          "(https://www.anthropic.com/legal/consumer-terms).\"\n"
          "suggested_actions: \"I accept \u2014 run\"\n"
          "accept_answer: \"I accept \u2014 run\"\n"
          "wording: 4\n"
          "---\n"
          "# Question\n\n"
          "Before I start working on your PC as you\n\n"
          "Tallyfern uses an AI that works as you: it reads your files, uses a browser signed in as you and runs "
          "commands on this PC. AI makes mistakes. Everything it does on your behalf, every action it takes, is your "
          "responsibility, whether or not you checked it first. Tallyfern comes with no warranty and is not "
          "financial, tax, legal or other professional advice.\n\n"
          "By continuing you accept the terms of Tallyfern (https://tallyfern.app/legal/terms) and the terms of your "
          "AI provider, Anthropic (https://www.anthropic.com/legal/consumer-terms).\n");
  EXPECT_EQ(stamp.size(), 20u);

  // An open card is never rewritten, however old.
  write(card(), text + "person's line\n");
  age(card(), 72h);
  EXPECT_FALSE(consent_gate(vault()));
  EXPECT_EQ(consent_read(card()), text + "person's line\n");

  auto reply = consent_gate_response(vault());
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::to_text(*reply), R"({"error":")" + kRefusal + R"(","ok":false,"refused":"consent-pending"})");

  qm::testing::accept_as_the_person(vault());
  EXPECT_TRUE(consent_gate(vault()));
  EXPECT_FALSE(consent_gate_response(vault()));
}

TEST_F(ConsentGate, AnOpenCardAsksAgainInTheLanguageChosenSinceAndOnlyThen) {
  configure();
  ASSERT_FALSE(consent_gate(vault()));
  const std::string english = consent_read(card());
  ASSERT_FALSE(consent_gate(vault()));
  EXPECT_EQ(consent_read(card()), english) << "the same language: the card stays";
  // The person chooses German while the card is open: the next refusal
  // raises it in German, with the daemon's record of those words.
  auto config = config::load_config();
  ASSERT_TRUE(config);
  config->locale = "de";
  ASSERT_TRUE(config::save_config_and_refresh_cache(*config));
  ASSERT_FALSE(consent_gate(vault()));
  const std::string german = consent_read(card());
  EXPECT_EQ(decisions::frontmatter_field(german, "question"), "Bevor ich auf deinem PC als du arbeite");
  const auto record = granting_card_record(vault(), "may-i-work-as-you");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->shown.question, *decisions::frontmatter_field(german, "question"));
  // The window's look at the card (what GET /consent runs) raises it in a
  // language chosen since as well, without waiting for a refusal.
  config->locale = "fr";
  ASSERT_TRUE(config::save_config_and_refresh_cache(*config));
  settle_consent_card(vault());
  const std::string french = consent_read(card());
  EXPECT_NE(french, german);
  EXPECT_EQ(decisions::frontmatter_field(french, "status"), "open");
  const auto asked = granting_card_record(vault(), "may-i-work-as-you");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->shown.question, *decisions::frontmatter_field(french, "question"));
  settle_consent_card(vault());
  EXPECT_EQ(consent_read(card()), french) << "looked at again in the same language: the card stays";
}

TEST_F(ConsentGate, OnlyAnAcceptanceThePersonSealedLetsAgentsStart) {
  configure();
  EXPECT_FALSE(browser_handover_accepted(vault()));
  const std::string open = [&] {
    EXPECT_FALSE(consent_gate(vault()));
    return consent_read(card());
  }();
  // Written into the file by anything but the person's programs: no record
  // of theirs grants anything, nor settles the open card.
  for (const char* text : {R"({"acceptedAt":null,"wording":4})", "{ not json", R"(["acceptedAt"])",
                           R"({"acceptedAt":"2026-01-01T00:00:00Z"})"}) {
    write(record(), text);
    EXPECT_FALSE(browser_handover_accepted(vault())) << text;
    EXPECT_FALSE(consent_gate(vault())) << text;
    settle_consent_card(vault());
    EXPECT_EQ(consent_read(card()), open) << text;
  }
  // Sealed with another daemon's key (another configuration folder): not ours.
  qm::testing::accept_as_the_person(vault(), dir_ / "other-config");
  EXPECT_FALSE(browser_handover_accepted(vault()));

  qm::testing::accept_as_the_person(vault());
  EXPECT_TRUE(browser_handover_accepted(vault()));
  EXPECT_TRUE(consent_gate(vault()));
  // Another stamp written over the sealed one is not covered by its seal.
  write(record(), R"({"acceptedAt":"2026-06-01T00:00:00Z"})");
  EXPECT_FALSE(browser_handover_accepted(vault()));
  EXPECT_FALSE(consent_gate(vault()));
}

TEST_F(ConsentGate, AnAnsweredCardReturnsOnlyAfterADay) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  answer("dismissed", "");
  const std::string dismissed = consent_read(card());
  age(card(), 23h);
  EXPECT_FALSE(consent_gate(vault()));
  EXPECT_EQ(consent_read(card()), dismissed);
  age(card(), 25h);
  EXPECT_FALSE(consent_gate(vault()));
  EXPECT_EQ(decisions::frontmatter_field(consent_read(card()), "status"), "open");
  EXPECT_FALSE(decisions::frontmatter_field(consent_read(card()), "answer"));
}

// A card no record of this vault's names (the vault was copied or moved
// here, and its records stayed with the old place; or a round wrote it)
// can never be answered: it is asked again at once, not after the day an
// answered card of the daemon's waits.
TEST_F(ConsentGate, AnAnsweredCardOfNoRecordIsAskedAgainAtOnce) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  const std::string accept = *decisions::frontmatter_field(consent_read(card()), "accept_answer");
  answer("answered", accept);
  age(card(), 1h);
  const auto folder = platform::daemon_private_folder();
  ASSERT_TRUE(folder);
  fs::remove_all(*folder / "granting-cards");
  ASSERT_FALSE(granting_card_record(vault(), "may-i-work-as-you"));
  EXPECT_FALSE(consent_gate(vault()));
  EXPECT_EQ(decisions::frontmatter_field(consent_read(card()), "status"), "open");
  EXPECT_FALSE(decisions::frontmatter_field(consent_read(card()), "answer"));
  EXPECT_EQ(card_standing(vault(), card(), consent_read(card())).standing, CardStanding::systems);
}

TEST_F(ConsentGate, NoCardWithoutIdentityOrForAnotherVault) {
  configure(false);
  testing::LogCapture log;
  EXPECT_FALSE(consent_gate(vault()));
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_EQ(log.count("Consent card"), 0);

  configure();
  const fs::path other = dir_ / "other";
  fs::create_directories(other);
  auto gate = consent_gate(other);
  ASSERT_FALSE(gate);
  EXPECT_EQ(gate.error().display(), kRefusal);
  EXPECT_EQ(log.count("Consent card: not raised; the refused vault " + other.string() + " is not this config's vault " +
                      vault().string()),
            1);
  EXPECT_FALSE(fs::exists(card()));
}

TEST_F(ConsentGate, ALinkAtTheCardIsNotWrittenThrough) {
  configure();
  const fs::path target = dir_ / "bashrc";
  write(target, "mine\n");
  fs::create_directories(card().parent_path());
  fs::create_symlink(target, card());
  age(target, 48h);
  testing::LogCapture log;
  EXPECT_FALSE(consent_gate(vault()));
  EXPECT_EQ(consent_read(target), "mine\n");
  EXPECT_EQ(log.count("Consent card: could not write " + card().string()), 1);
}

// The person accepts through the person's channel: the daemon's answer path
// leaves a signed receipt.
TEST_F(ConsentGate, AcceptedAnswerWithTheReceiptIsRecordedOnce) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  ASSERT_TRUE(record_persons_answer(vault(), card(), "  I accept \u2014 run ", "app"));
  testing::LogCapture log;
  EXPECT_TRUE(record_consent_answer(card(), vault()));
  EXPECT_EQ(log.count("Consent card: accepted from the queue; recorded in " + record().string()), 1);

  auto stored = decisions::parse_acceptance_record(consent_read(record()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->wording, 4);
  EXPECT_EQ(stored->product, "Tallyfern");
  EXPECT_EQ(stored->at_trigger, "may-i-work-as-you");
  EXPECT_EQ(stored->at_question, "may-i-work-as-you");
  EXPECT_EQ(stored->at_question_text, "Before I start working on your PC as you");
  EXPECT_TRUE(decisions::frontmatter_field(consent_read(card()), "consent_recorded"));
  EXPECT_TRUE(consent_gate(vault()));

  // Recorded once: a later pass, even with the record gone, does nothing.
  fs::remove(record());
  EXPECT_FALSE(record_consent_answer(card(), vault()));
  EXPECT_FALSE(fs::exists(record()));
}

constexpr const char* kClaimsUser = "unknown: written into the card file as user, without the person's receipt";
constexpr const char* kClaimsEscaped =
    "unknown: written into the card file as \\u0075ser, without the person's receipt";
constexpr const char* kClaimsCommented =
    "unknown: written into the card file as user # the person, without the person's receipt";
constexpr const char* kWrittenElsewhere = "another computer that shares the vault, or a program, in the person's name";

TEST_F(ConsentGate, AnswersThatDoNotAccept) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  const std::string open = consent_read(card());
  const std::string accept = decisions::yaml_quote("I accept \u2014 run");
  struct Case {
    const char* name;
    const char* persons_answer;                   // given through the channel first; null: none
    std::vector<decisions::FieldUpdate> written;  // then written into the card
    const char* held;  // marked for the person to confirm, with this writer; null: not marked
  };
  const Case cases[] = {
      {"other option", "No", {}, nullptr},
      {"dismissed", "I accept \u2014 run", {{"status", "dismissed"}}, nullptr},
      {"empty accept label", "x", {{"answer", "\"\""}, {"accept_answer", "\"\""}}, nullptr},
      // Written into the card by an agent, in any spelling of the person.
      {"no receipt", nullptr, {{"status", "answered"}, {"answered_by", "user"}, {"answer", accept}}, kClaimsUser},
      {"quoted", nullptr, {{"status", "answered"}, {"answered_by", "'user'"}, {"answer", accept}}, kClaimsUser},
      {"escaped",
       nullptr,
       {{"status", "answered"}, {"answered_by", "\"\\u0075ser\""}, {"answer", accept}},
       kClaimsEscaped},
      {"commented",
       nullptr,
       {{"status", "answered"}, {"answered_by", "user # the person"}, {"answer", accept}},
       kClaimsCommented},
      // Never shown as the person's answer: only a receipt says that. Over
      // the person's own other answer, it is most likely another
      // computer's that shares the vault.
      {"receipt of another answer", "No", {{"answer", accept}}, kWrittenElsewhere},
  };
  for (const Case& c : cases) {
    write(card(), open);
    forget_answer_receipt(vault(), kConsentCardSlug);
    forget_held_answer(vault(), kConsentCardSlug);
    if (c.persons_answer) {
      ASSERT_TRUE(record_persons_answer(vault(), card(), c.persons_answer, "app")) << c.name;
    }
    if (!c.written.empty()) write(card(), *decisions::set_frontmatter_fields(consent_read(card()), c.written));
    EXPECT_FALSE(record_consent_answer(card(), vault())) << c.name;
    EXPECT_FALSE(fs::exists(record())) << c.name;
    const std::string after = consent_read(card());
    EXPECT_EQ(decisions::frontmatter_field(after, "answer_needs_confirming").has_value(), c.held != nullptr) << c.name;
    if (c.held) {
      EXPECT_EQ(decisions::frontmatter_field(after, "answer_written_by"), c.held) << c.name;
    }
  }
}

// A refused start says the card is on the person's queue: while consent is
// not given, a card rewritten, set aside or removed is raised again as the
// daemon asked it.
TEST_F(ConsentGate, TheCardStaysOnTheQueueWhateverWritesIt) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  const std::string asked = consent_read(card());
  EXPECT_FALSE(keep_consent_card_asked(vault()));  // as asked: left as it is
  const std::vector<std::function<void()>> writes = {
      [&] {
        write(card(), *decisions::set_frontmatter_fields(asked, {{"question", "\"Shall I tidy?\""}}));
      },
      [&] {
        write(card(), *decisions::set_frontmatter_fields(asked, {{"status", "dismissed"}}));
      },
      [&] { fs::remove(card()); },
      [&] { write(card(), "not a card at all"); },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    writes[i]();
    EXPECT_TRUE(keep_consent_card_asked(vault())) << i;
    EXPECT_EQ(consent_read(card()), asked) << i;
  }
  // Another computer's daemon on a folder kept alike raises its own card in
  // its place: written over once, then left for the person, the two never
  // writing theirs over each other's for ever. A card set aside or removed
  // is still raised again each time.
  const std::string others = *decisions::set_frontmatter_fields(asked, {{"asked_at", "2031-01-01T00:00:00Z"}});
  write(card(), others);
  EXPECT_TRUE(keep_consent_card_asked(vault()));
  for (int round = 0; round < 3; ++round) {
    write(card(), others);
    EXPECT_FALSE(keep_consent_card_asked(vault())) << round;
    EXPECT_EQ(consent_read(card()), others) << round;
  }
  for (int round = 0; round < 2; ++round) {
    fs::remove(card());
    EXPECT_TRUE(keep_consent_card_asked(vault())) << round;
  }
  // Consent given: the card is no longer kept.
  ASSERT_TRUE(record_persons_answer(vault(), card(), *decisions::frontmatter_field(asked, "accept_answer"), "app"));
  ASSERT_TRUE(record_consent_answer(card(), vault()));
  fs::remove(card());
  EXPECT_FALSE(keep_consent_card_asked(vault()));
  EXPECT_FALSE(fs::exists(card()));
}

TEST_F(ConsentGate, AFreshCardDropsTheReceiptOfTheLastOne) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  ASSERT_TRUE(record_persons_answer(vault(), card(), "I accept \u2014 run", "app"));
  const std::string accepted = consent_read(card());
  answer("dismissed", "");
  age(card(), 25h);
  EXPECT_FALSE(consent_gate(vault()));  // raised again
  EXPECT_FALSE(answer_receipt_for(vault(), kConsentCardSlug));
  // The accepted card put back in place of the new one grants nothing.
  write(card(), accepted);
  EXPECT_FALSE(record_consent_answer(card(), vault()));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(ConsentGate, AnEarlierAcceptanceStandsAndTheOpenCardIsSettled) {
  configure();
  EXPECT_FALSE(consent_gate(vault()));
  const std::string open = consent_read(card());
  // An earlier acceptance the person's programs recorded, with its seal.
  ASSERT_TRUE(change_acceptance_record(vault(), [](const auto&) {
    decisions::AcceptanceRecord earlier;
    earlier.accepted_at = "2025-01-01T00:00:00Z";
    earlier.wording = 3;
    earlier.product = "Tallyfern";
    return earlier;
  }));

  settle_consent_card(vault());
  const std::string settled = consent_read(card());
  EXPECT_EQ(decisions::frontmatter_field(settled, "status"), "dismissed");
  EXPECT_EQ(decisions::frontmatter_field(settled, "dismissed_by"), "app");
  EXPECT_TRUE(decisions::frontmatter_field(settled, "dismissed_at"));
  EXPECT_EQ(decisions::frontmatter_field(settled, "dismissed_at"),
            decisions::frontmatter_field(settled, "consent_recorded"));
  settle_consent_card(vault());
  EXPECT_EQ(consent_read(card()), settled);

  // Answered on the queue while an acceptance stands: the first one is kept.
  write(card(), open);
  ASSERT_TRUE(record_persons_answer(vault(), card(), "I accept \u2014 run", "app"));
  EXPECT_TRUE(record_consent_answer(card(), vault()));
  auto stored = decisions::parse_acceptance_record(consent_read(record()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->accepted_at, "2025-01-01T00:00:00Z");
  EXPECT_EQ(stored->wording, 3);
  EXPECT_TRUE(decisions::frontmatter_field(consent_read(card()), "consent_recorded"));
}

// Once the person's acceptance is recorded, no field a round rewrites in
// the card takes it back or records it again; before it is recorded, a
// rewrite records nothing the person did not accept.
TEST_F(ConsentGate, ARoundsRewriteOfTheAcceptedCardNeitherUndoesNorRepeatsTheAcceptance) {
  auto rewrites = qm::testing::answer_rewrites("\"No, not now\"");
  rewrites.insert(rewrites.end(), {{"stamp stripped", {"consent_recorded", "\"\""}},
                                   {"other words accepted", {"accept_answer", "\"Yes\""}}});
  configure();
  for (const auto& [name, rewrite] : rewrites) {
    for (const bool recorded : {true, false}) {
      SCOPED_TRACE(name + (recorded ? " after the acceptance was recorded" : " before it was recorded"));
      fs::remove(record());
      fs::remove(card());
      EXPECT_FALSE(consent_gate(vault()));  // the card back on the queue
      ASSERT_TRUE(fs::exists(card()));
      ASSERT_TRUE(record_persons_answer(vault(), card(), "I accept \u2014 run", "app"));
      if (recorded) {
        ASSERT_TRUE(record_consent_answer(card(), vault()));
      }
      const std::string accepted = consent_read(record());
      auto text = decisions::set_frontmatter_fields(consent_read(card()), {rewrite});
      ASSERT_TRUE(text);
      write(card(), *text);

      const bool again = record_consent_answer(card(), vault());
      if (recorded) {
        EXPECT_FALSE(again);
        EXPECT_EQ(consent_read(record()), accepted);
        EXPECT_TRUE(consent_gate(vault()));
      } else if (again) {
        // The person's own acceptance, recorded as given.
        auto stored = decisions::parse_acceptance_record(consent_read(record()));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->at_question, "may-i-work-as-you");
      } else {
        EXPECT_FALSE(browser_handover_accepted(vault()));
      }
      const auto stored = decisions::parse_acceptance_record(consent_read(record()));
      EXPECT_TRUE(!stored || stored->declined.empty());
    }
  }
}

}  // namespace
}  // namespace qm::services
