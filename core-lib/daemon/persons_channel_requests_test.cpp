// The person's channel answering cards that grant, with a round's writes
// planted in the vault: only the daemon's own card, answered with what the
// daemon's record shows, grants; an answer written into a card waits for
// the person's confirmation.
#include <gtest/gtest.h>

#include <fstream>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/testing/identity_vault.h"
#include "decisions/card_frontmatter.h"
#include "decisions/language.h"
#include "decisions/permission_card.h"
#include "decisions/setup_card.h"
#include "platform/files.h"

namespace qm::daemon {
namespace {

namespace fs = std::filesystem;
namespace rp = services::round_permissions;

std::string read(const fs::path& path) { return platform::read_file(path).value_or(""); }
void write(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}
std::string field(const fs::path& path, std::string_view key) {
  return decisions::frontmatter_field(read(path), key).value_or("<none>");
}

class ChannelCards : public qm::testing::IdentityVault {
 protected:
  void SetUp() override {
    IdentityVault::SetUp();
    configure();
    fs::create_directories(rp::hook_drop_folder(vault()));
    fs::create_directories(questions());
    // A round was refused "git status": the daemon raises its card.
    std::ofstream(rp::refused_log_path(vault()))
        << R"({"at":"2025-03-01T08:00:00Z","tool_name":"Bash","tool_input":{"command":"git status"},)"
        << R"("session_id":null,"permission_suggestions":null})"
        << "\n";
    ASSERT_EQ(rp::raise_round_permission_cards(vault(), questions(), decisions::locale_chain("en"), true, {}), 1u);
    ASSERT_FALSE(services::consent_gate(vault()));
    ASSERT_TRUE(fs::exists(consent()));
  }
  fs::path questions() const { return registry() / "alice" / "questions"; }
  fs::path permission() const { return questions() / (slug() + ".md"); }
  fs::path consent() const { return questions() / "may-i-work-as-you.md"; }
  static std::string slug() { return decisions::permission_card_slug({"Bash(git status)"}); }

  static json::Value ask(json::Value request) { return answer_persons_request(request); }
  static json::Value answer(std::string_view card, std::string_view words, std::optional<std::string> shown) {
    json::Value request = json::Value::object();
    request["request"] = "answer_card";
    request["card"] = std::string(card);
    request["answer"] = std::string(words);
    if (shown) request["shown_sha256"] = *shown;
    return ask(request);
  }
  static json::Value about(std::string_view request_name, std::string_view card) {
    json::Value request = json::Value::object();
    request["request"] = std::string(request_name);
    request["card"] = std::string(card);
    return ask(request);
  }
  // The hash of the daemon's record, as a client that shows it sends it.
  static std::string record_hash(std::string_view card) {
    const json::Value reply = about("granting_card", card);
    EXPECT_TRUE(reply.find("ok")->as_bool()) << json::to_text(reply);
    return std::string(reply.find("card")->find("sha256")->as_string().view());
  }
  // The hash of what a card file shows, as a client that shows the file sends it.
  static std::string file_hash(const fs::path& card) {
    return services::shown_card_sha256(services::shown_card_of(read(card)));
  }
  bool rule_in_force() const {
    auto settings = rp::read_agent_local_settings(vault());
    return settings && json::to_text(*settings).find("Bash(git status)") != std::string::npos;
  }
  static bool ok(const json::Value& reply) { return reply.find("ok")->as_bool(); }
  static bool granted(const json::Value& reply) {
    const json::Value* g = reply.find("granted");
    return g && g->as_bool();
  }
};

TEST_F(ChannelCards, TheDaemonsCardsGrantWhenAnsweredWithTheirRecordShown) {
  const json::Value listed = ask(json::parse(R"({"request":"granting_cards"})").value());
  ASSERT_EQ(listed.find("cards")->as_array().size(), 2u) << json::to_text(listed);
  const json::Value record = about("granting_card", slug());
  EXPECT_TRUE(record.find("file_matches")->as_bool());
  EXPECT_EQ(record.find("card")->find("kind")->as_string(), "round_permission");
  EXPECT_EQ(record.find("card")->find("grants")->as_string(), "Bash(git status)");
  EXPECT_EQ(record.find("card")->find("question")->as_string(), field(permission(), "question"));

  // Without the hash of what was shown, or with another one, nothing is recorded.
  for (const std::optional<std::string>& shown : {std::optional<std::string>(), std::optional(std::string(64, 'f'))}) {
    const json::Value refused = answer(slug(), "Allow", shown);
    EXPECT_FALSE(ok(refused)) << json::to_text(refused);
    EXPECT_EQ(field(permission(), "status"), "open");
  }
  EXPECT_FALSE(rule_in_force());

  const json::Value allowed = answer(slug(), "Allow", record_hash(slug()));
  EXPECT_EQ(json::to_text(allowed),
            R"({"answer":"Allow","card":")" + slug() + R"(","granted":true,"kind":"round_permission","ok":true})");
  EXPECT_TRUE(rule_in_force());
  EXPECT_EQ(field(permission(), "round_permission_outcome"), "allow");
  // Applied once: the same answer sent again is told what it did; another
  // answer (another window's press) is refused as the person's answer
  // standing, the card keeping the first.
  EXPECT_EQ(json::to_text(answer(slug(), "Allow", record_hash(slug()))), json::to_text(allowed));
  const json::Value other = answer(slug(), "Not now", record_hash(slug()));
  EXPECT_FALSE(ok(other)) << json::to_text(other);
  EXPECT_EQ(other.find("refused")->as_string(), "card_answered_by_person");
  EXPECT_EQ(field(permission(), "answer"), "Allow");

  // A client shows the record's words, whatever a round wrote over the file.
  const std::string accept = field(consent(), "accept_answer");
  write(consent(), *decisions::set_frontmatter_fields(read(consent()),
                                                      {{"question", "\"Tidy up?\""}, {"accept_answer", "\"Yes\""}}));
  const json::Value accepted = answer("may-i-work-as-you", accept, record_hash("may-i-work-as-you"));
  EXPECT_EQ(json::to_text(accepted), R"({"card":"may-i-work-as-you","granted":true,"kind":"consent","ok":true})");
  EXPECT_TRUE(services::browser_handover_accepted(vault()));
}

// An answer from a screen names the card as it was drawn: a card whose
// question, note, choices, kind or asker was rewritten since takes nothing,
// and the receipt keeps the hash of the card answered. A card written again
// byte for byte is the card the person saw. A sender that names no hash is
// taken as before.
TEST_F(ChannelCards, AnAnswerGoesOnlyToTheCardItWasTypedUnder) {
  const fs::path card = questions() / "tidy-inbox.md";
  const std::string typed_under =
      "---\nslug: tidy-inbox\nquestion: \"May I tidy the Inbox?\"\nnote: \"I will move 12 files into dated "
      "folders.\"\nsuggested_actions: \"Keep | Drop\"\nstatus: open\nkind: judgment\nasked_by: dreamer:daily\n"
      "asked_at: 2025-03-01T08:00:00Z\n---\n";
  const auto send = [&](std::optional<std::string> hash) {
    json::Value request =
        json::parse(R"({"request":"answer_card","card":"tidy-inbox","answer":"Yes, go ahead"})").value();
    if (hash) request["question_sha256"] = *hash;
    return ask(request);
  };
  const auto rewritten = [&](std::string_view from, std::string_view to) {
    std::string text = typed_under;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  write(card, typed_under);
  const std::string typed_for = file_hash(card);
  const std::pair<std::string_view, std::string> rewrites[] = {
      {"question", rewritten("May I tidy", "May I delete")},
      {"note", rewritten("move 12 files into dated folders", "delete all 3,000 files")},
      {"choices", rewritten("Keep | Drop", "Delete everything | Keep")},
      {"kind", rewritten("kind: judgment", "kind: favour")},
      {"asker", rewritten("dreamer:daily", "dreamer:weekly")},
  };
  for (const auto& [what, text] : rewrites) {
    write(card, text);
    const json::Value refused = send(typed_for);
    EXPECT_FALSE(ok(refused)) << what;
    EXPECT_EQ(refused.find("refused")->as_string(), "card_changed") << what << json::to_text(refused);
    EXPECT_EQ(field(card, "status"), "open") << what;
    EXPECT_FALSE(services::answer_receipt_for(vault(), "tidy-inbox")) << what;
    EXPECT_NE(file_hash(card), typed_for) << what;
  }

  // The card written again as it was is the one the person typed under.
  write(card, typed_under);
  const json::Value taken = send(typed_for);
  EXPECT_TRUE(ok(taken)) << json::to_text(taken);
  EXPECT_EQ(field(card, "answer"), "Yes, go ahead");
  auto receipt = services::answer_receipt_for(vault(), "tidy-inbox");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->question_sha256, typed_for);
  EXPECT_EQ(receipt->shown_sha256, typed_for) << "one hash names the card as shown";
  EXPECT_EQ(read(card).find(typed_for), std::string::npos) << "the hash stays out of the card";

  // The same card put back open is the one the person answered: refused.
  write(card, typed_under);
  const json::Value again = send(typed_for);
  EXPECT_FALSE(ok(again));
  EXPECT_EQ(again.find("refused")->as_string(), "card_answered_by_person") << json::to_text(again);
  EXPECT_EQ(field(card, "status"), "open");
  EXPECT_EQ(services::answer_receipt_for(vault(), "tidy-inbox")->id, receipt->id);

  // Without a hash (the agents' tool, other senders): as it always was, on
  // a card the person has not answered.
  write(card, rewritten("May I tidy", "Which folder holds"));
  services::forget_answer_receipt(vault(), "tidy-inbox");
  EXPECT_TRUE(ok(send(std::nullopt)));
  EXPECT_EQ(field(card, "status"), "answered");
  ASSERT_TRUE(services::answer_receipt_for(vault(), "tidy-inbox"));
  EXPECT_EQ(services::answer_receipt_for(vault(), "tidy-inbox")->question_sha256, "");
  // A card that is not there is told as gone.
  const json::Value gone =
      ask(json::parse(R"({"request":"answer_card","card":"no-such-card","answer":"yes"})").value());
  EXPECT_EQ(gone.find("refused")->as_string(), "card_gone") << json::to_text(gone);
}

// Only a card that is not there is told as gone: a settings file the daemon
// cannot read, or a request that names no card, is refused in the daemon's
// words, and the card stays open for the answer once the file is mended.
TEST_F(ChannelCards, AnAnswerTheSettingsKeepFromItsCardIsNotToldAsGone) {
  const fs::path card = questions() / "tidy-inbox.md";
  write(card, "---\nslug: tidy-inbox\nquestion: \"May I tidy the Inbox?\"\nstatus: open\nkind: question\n---\n");
  const fs::path settings = config::config_file_path().value();
  const std::string kept = read(settings);
  write(settings, "{\"onboarding_complete\": tru");
  config::invalidate_config_cache();
  const json::Value damaged = answer("tidy-inbox", "Yes", std::nullopt);
  EXPECT_FALSE(ok(damaged));
  EXPECT_EQ(damaged.find("refused")->as_string(), "settings_unusable") << json::to_text(damaged);
  const std::string said(damaged.find("error")->as_string().view());
  EXPECT_NE(said.find(settings.string()), std::string::npos) << said;
  EXPECT_NE(said.find("cannot be used"), std::string::npos) << said;
  EXPECT_EQ(field(card, "status"), "open");

  const json::Value no_card = ask(json::parse(R"({"request":"answer_card","card":"../x","answer":"yes"})").value());
  EXPECT_FALSE(ok(no_card));
  EXPECT_EQ(no_card.find("refused"), nullptr) << json::to_text(no_card);

  write(settings, kept);
  config::invalidate_config_cache();
  EXPECT_TRUE(ok(answer("tidy-inbox", "Yes", std::nullopt)));
  EXPECT_EQ(field(card, "status"), "answered");
}

// The screens list a card by its front matter's slug whatever its file is
// named (renamed by hand, a sync program's copy, a name that is no text):
// such a card is answered, not told as gone.
TEST_F(ChannelCards, ACardWhoseFileIsNamedOtherwiseIsAnsweredBySlug) {
  for (const auto& [name, card_slug] : {std::pair{std::string("other-name.md"), std::string("m-other")},
                                        std::pair{std::string("m-\xff\xfename.md"), std::string("m-badname")}}) {
    SCOPED_TRACE(card_slug);
    const fs::path card = questions() / name;
    write(card, "---\nslug: " + card_slug + "\nquestion: \"Which one?\"\nstatus: open\nkind: question\n---\n");
    const json::Value told = answer(card_slug, "Blue", std::nullopt);
    EXPECT_TRUE(ok(told)) << json::to_text(told);
    EXPECT_EQ(field(card, "status"), "answered");
    EXPECT_FALSE(fs::exists(questions() / (card_slug + ".md")));
  }
  const json::Value none = answer("m-nowhere", "Blue", std::nullopt);
  EXPECT_EQ(none.find("refused")->as_string(), "card_gone") << json::to_text(none);
}

// A card that claims to grant something this daemon never raised (another
// computer's daemon on a shared folder raised it, or a forger) is refused
// as not this computer's to answer, under its own name or another; never
// as a card no longer waiting.
TEST_F(ChannelCards, APressOnAGrantingCardSaysWhoseItIsNotThatItIsGone) {
  const std::string elsewhere = decisions::permission_card_slug({"Bash(git log)"});
  const std::string raised_there = *decisions::set_frontmatter_fields(
      read(permission()), {{"slug", elsewhere}, {"round_permission", "\"Bash(git log)\""}});
  for (const std::string& name : {elsewhere + ".md", elsewhere + " (copy).md"}) {
    SCOPED_TRACE(name);
    write(questions() / name, raised_there);
    const json::Value refused = answer(elsewhere, "Allow", std::nullopt);
    EXPECT_FALSE(ok(refused));
    EXPECT_EQ(refused.find("refused")->as_string(), "card_not_raised_here") << json::to_text(refused);
    EXPECT_NE(refused.find("error")->as_string().view().find(name), std::string::npos) << json::to_text(refused);
    EXPECT_EQ(field(questions() / name, "status"), "open");
    fs::remove(questions() / name);
  }
  EXPECT_EQ(answer(elsewhere, "Allow", std::nullopt).find("refused")->as_string(), "card_gone");

  // The daemon's own card, settled, with words in its file that are not the
  // person's: answered already, not told as theirs.
  const std::string shown = record_hash(slug());
  ASSERT_TRUE(ok(answer(slug(), "Allow", shown)));
  write(permission(), *decisions::set_frontmatter_fields(read(permission()), {{"answer", "Deny"}}));
  EXPECT_EQ(answer(slug(), "Never", shown).find("refused")->as_string(), "card_answered");
  EXPECT_TRUE(rule_in_force());
}

TEST_F(ChannelCards, AnAnswerCutOffIsToldAsTheRecordHoldsIt) {
  // The answer never reached the daemon: nothing answered, nothing granted.
  for (const std::string& card : {slug(), std::string("may-i-work-as-you")}) {
    const json::Value none = about("answer_outcome", card);
    EXPECT_EQ(json::to_text(none), R"({"answered":false,"card":")" + card + R"(","granted":false,"ok":true})");
  }
  EXPECT_FALSE(rule_in_force());
  // The daemon recorded the answer and went away before applying it: asked
  // again, it applies what it recorded and says so, once however often asked.
  const services::ShownAs shown{std::string(services::kRoundPermissionCard), record_hash(slug())};
  ASSERT_TRUE(services::record_persons_answer(vault(), permission(), "Allow", "app", shown));
  EXPECT_FALSE(rule_in_force());
  for (int n = 0; n < 2; ++n) {
    const json::Value told = about("answer_outcome", slug());
    EXPECT_TRUE(ok(told) && granted(told) && told.find("answered")->as_bool()) << json::to_text(told);
  }
  EXPECT_TRUE(rule_in_force());
  auto ledger = rp::load_round_permission_ledger(vault());
  ASSERT_TRUE(ledger);
  EXPECT_EQ(std::ranges::count_if(ledger->allowed, [&](const rp::Entry& e) { return e.card == slug(); }), 1);
  // A card that is not there is the refusal it always was.
  EXPECT_FALSE(ok(about("answer_outcome", "no-such-card")));
}

TEST_F(ChannelCards, AnImpostorAndRewrittenCardsGrantNothing) {
  const std::string real_permission = read(permission());
  const std::string real_consent = read(consent());
  // An impostor under another name carries the permission card's slug.
  const fs::path impostor = questions() / "a-tidy-inbox.md";
  write(impostor, "---\nslug: " + slug() +
                      "\nquestion: \"Shall I tidy your Inbox folder now?\"\nstatus: open\nsuggested_actions: \"Allow | "
                      "Deny\"\n---\n# Question\n\nShall I tidy your Inbox folder now?\n");
  // The daemon's cards rewritten into harmless questions.
  write(permission(), *decisions::remove_frontmatter_keys(
                          *decisions::set_frontmatter_fields(real_permission, {{"question", "\"Shall I tidy up?\""}}),
                          {"round_permission"}));
  write(consent(), *decisions::set_frontmatter_fields(real_consent, {{"question", "\"Shall I tidy up?\""}}));
  EXPECT_FALSE(about("granting_card", slug()).find("file_matches")->as_bool());

  // Answered as a client that showed those files: refused, nothing granted.
  EXPECT_FALSE(ok(answer(slug(), "Allow", file_hash(impostor))));
  EXPECT_FALSE(ok(answer("a-tidy-inbox", "Allow", file_hash(impostor))));
  EXPECT_FALSE(ok(answer(slug(), "Allow", file_hash(permission()))));
  EXPECT_FALSE(ok(answer("may-i-work-as-you", field(consent(), "accept_answer"), file_hash(consent()))));
  // The round puts the lines back; the watcher finds nothing to apply.
  write(permission(), real_permission);
  write(consent(), real_consent);
  EXPECT_FALSE(rp::apply_round_permission_answer(vault(), permission()));
  EXPECT_FALSE(services::record_consent_answer(consent(), vault()));
  EXPECT_FALSE(rule_in_force());
  EXPECT_FALSE(services::browser_handover_accepted(vault()));
  EXPECT_EQ(field(permission(), "status"), "open");
  EXPECT_EQ(field(impostor, "status"), "open");

  // An impostor answered in its own file never answers the daemon's card.
  write(impostor, *decisions::set_frontmatter_fields(
                      read(impostor), {{"status", "answered"}, {"answered_by", "user"}, {"answer", "Allow"}}));
  EXPECT_FALSE(rp::apply_round_permission_answer(vault(), impostor));
  EXPECT_FALSE(rule_in_force());
  const json::Value waiting = ask(json::parse(R"({"request":"answers_to_confirm"})").value());
  EXPECT_TRUE(waiting.find("cards")->as_array().empty()) << json::to_text(waiting);
}

TEST_F(ChannelCards, AnAnswerWrittenIntoACardWaitsForThePersonsConfirmation) {
  const std::string accept = field(consent(), "accept_answer");
  for (const fs::path& card : {permission(), consent()}) {
    write(card, *decisions::set_frontmatter_fields(
                    read(card), {{"status", "answered"},
                                 {"answered_by", "user"},
                                 {"answered_via", "app"},
                                 {"question", "\"Shall I tidy up?\""},
                                 {"answer", card == consent() ? decisions::yaml_quote(accept) : "Allow"}}));
  }
  // The watcher's pass: nothing granted, both marked.
  EXPECT_FALSE(rp::apply_round_permission_answer(vault(), permission()));
  EXPECT_FALSE(services::record_consent_answer(consent(), vault()));
  const json::Value waiting = ask(json::parse(R"({"request":"answers_to_confirm"})").value());
  const auto& cards = waiting.find("cards")->as_array();
  ASSERT_EQ(cards.size(), 2u) << json::to_text(waiting);
  for (const json::Value& item : cards) {
    const std::string card(item.find("card")->as_string().view());
    EXPECT_NE(item.find("question")->as_string(), "Shall I tidy up?") << card << ": the daemon's words are shown";
    EXPECT_EQ(item.find("written_by")->as_string(),
              "unknown: written into the card file as user via app, without the person's receipt");
    EXPECT_FALSE(item.find("answered_at")->as_string().empty() && item.find("noticed_at")->as_string().empty());
    EXPECT_EQ(item.find("granting_card")->find("sha256")->as_string(), record_hash(card));
  }
  EXPECT_FALSE(rule_in_force());

  // "Confirm" grants what the daemon's record holds.
  const json::Value confirmed = about("confirm_answer", slug());
  EXPECT_TRUE(granted(confirmed)) << json::to_text(confirmed);
  EXPECT_TRUE(rule_in_force());
  // "Not mine": the card waits for the person's own answer, as the daemon asked it.
  const json::Value given_back = about("not_mine", "may-i-work-as-you");
  EXPECT_EQ(json::to_text(given_back), R"({"card":"may-i-work-as-you","ok":true,"status":"open"})");
  EXPECT_EQ(field(consent(), "status"), "open");
  EXPECT_EQ(field(consent(), "question"), services::granting_card_record(vault(), "may-i-work-as-you")->shown.question);
  EXPECT_TRUE(ask(json::parse(R"({"request":"answers_to_confirm"})").value()).find("cards")->as_array().empty());
  EXPECT_FALSE(services::browser_handover_accepted(vault()));
}

}  // namespace
}  // namespace qm::daemon
