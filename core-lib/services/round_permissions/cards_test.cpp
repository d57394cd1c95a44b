// Refused requests become cards, and the person's answers on them become
// rules: real files in a temporary vault, with the answer path the desktop
// uses and an agent's hand-written answer side by side.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/round_permissions/agent_settings.h"
#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/vault/vault_identity.h"
#include "core-lib/services/granting_cards.h"
#include "core-lib/services/round_permissions/answers.h"
#include "core-lib/services/round_permissions/card_pass.h"
#include "core-lib/services/round_permissions/ledger.h"
#include "core-lib/services/testing/answer_rewrites.h"
#include "base/rfc3339.h"
#include "base/testing/log_capture.h"
#include "decisions/card_frontmatter.h"
#include "decisions/permission_card.h"
#include "platform/folders.h"
#include "platform/testing/temp_dir.h"
#include "platform/write_fence.h"

namespace qm::services::round_permissions {
namespace {

namespace fs = std::filesystem;
using decisions::PermissionAnswer;
using qm::testing::LogCapture;
using qm::testing::TempDir;

const decisions::TextLocale kEnglish = decisions::locale_chain("en");

std::string time_ago(std::chrono::seconds ago) {
  auto t = base::UtcTime::from(std::chrono::system_clock::now() - ago);
  t.nanos = 0;
  return base::format_rfc3339(t);
}

bool has_line(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class Cards : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(vault_ / ".tallyfern"); }

  // One refused log line: a shell command, with the agent's description and
  // session when given.
  static std::string line(std::string_view command, std::string_view session = {}, std::string_view why = {}) {
    json::Value v = json::Value::object();
    v["at"] = "2025-03-01T08:00:00Z";
    v["tool_name"] = "Bash";
    v["tool_input"]["command"] = std::string(command);
    if (!why.empty()) v["tool_input"]["description"] = std::string(why);
    v["session_id"] = session.empty() ? json::Value() : json::Value(std::string(session));
    v["permission_suggestions"] = json::Value();
    return json::to_text(v) + "\n";
  }
  void refuse(std::string_view lines) const {
    std::ofstream(vault_ / ".tallyfern" / "round-permissions-refused.jsonl", std::ios::app) << lines;
  }
  size_t pass(const RoundLookup& rounds = {}) const {
    return raise_round_permission_cards(vault_, questions_, kEnglish, true, rounds);
  }
  fs::path card(const std::vector<std::string>& rules) const {
    return questions_ / (decisions::permission_card_slug(rules) + ".md");
  }
  Ledger load() const {
    auto l = load_round_permission_ledger(vault_);
    EXPECT_TRUE(l) << l.error().display();
    return l ? *l : Ledger{};
  }
  std::string field(const fs::path& p, std::string_view key) const {
    return decisions::frontmatter_field(TempDir::read(p), key).value_or("<none>");
  }
  // What an agent does when it answers a card by editing the file.
  void answer_as_an_agent(const fs::path& p, std::string_view answer, std::string_view by = "user") const {
    auto text = decisions::set_frontmatter_fields(TempDir::read(p), {{"status", "answered"},
                                                                     {"answered_by", std::string(by)},
                                                                     {"answered_at", "2025-03-02T08:00:00Z"},
                                                                     {"answer", decisions::yaml_quote(answer)}});
    ASSERT_TRUE(text);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << *text;
  }

  TempDir tmp_;
  fs::path vault_ = tmp_.path() / "vault";
  fs::path questions_ = vault_ / "Registry" / "me" / "questions";
};

const std::vector<std::string> kGitStatus{"Bash(git status)"};

TEST_F(Cards, ARefusalBecomesOneCardInItsFixedForm) {
  LogCapture logs;
  refuse(
      line("git status", {}, "Show the working tree") + line("git status") + "not json\n\n" +
      R"({"tool_name":"Bash","tool_input":{"command":"ls"},"permission_suggestions":[{"type":"addRules","behavior":"allow","rules":[{"toolName":"Bash"}]}]})"
      "\n" +
      line("git log"));
  EXPECT_EQ(pass(), 2u);
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern" / "round-permissions-refused.jsonl"));

  const std::string text = TempDir::read(card(kGitStatus));
  const std::string slug = decisions::permission_card_slug(kGitStatus);
  const std::string at = field(card(kGitStatus), "asked_at");
  EXPECT_TRUE(base::parse_rfc3339(at, base::Rfc3339::strict));
  EXPECT_EQ(text,
            "---\nentity_type: question\nslug: " + slug +
                "\nquestion: \"Allow the AI to show the working tree?\"\nstatus: open\nasked_by: app\nasked_at: " + at +
                "\nkind: judgment\nsuggested_actions: \"Allow | Not now | Never\"\nurgency: low\n"
                "note: \"The AI wanted to do this and wasn't allowed:\\ngit status\\n\\nIf you allow it, the AI on "
                "this computer gets this rule:\\nBash(git status)\\n\\nAI makes mistakes, and everything it does "
                "with this permission is your responsibility. You can remove the rule later.\"\n"
                "round_permission: \"Bash(git status)\"\n---\n# Question\n\nAllow the AI to show the working tree?\n");
  EXPECT_EQ(field(card({"Bash(git log)"}), "question"),
            "The AI wasn't allowed to do something. Allow it to do it from now on?");

  const Ledger l = load();
  ASSERT_EQ(l.asked.size(), 2u);
  EXPECT_EQ(l.asked[0].card, slug);
  EXPECT_EQ(l.asked[0].rules, kGitStatus);
  EXPECT_EQ(l.asked[0].what, "git status");
  EXPECT_EQ(l.asked[0].tool, "Bash");
  EXPECT_EQ(l.asked[0].asked_at, at);
  EXPECT_FALSE(l.asked[0].round);
  const auto infos = logs.at(log::Level::info);
  EXPECT_TRUE(
      has_line(infos, "round permissions: asked about Bash(git status) (" + slug + ") after git status was refused"));
  EXPECT_TRUE(has_line(infos,
                       "round permissions: refused ls; not offered on a card because it would allow every "
                       "command or every file"));
}

// A rule is shown as it will be matched: one holding what does not show,
// or a suggestion that does not cover its command, raises no card; the
// record keeps what was asked for, by which round, in the round's words.
TEST_F(Cards, ARuleThatDoesNotReadAsItMatchesRaisesNoCard) {
  const auto suggested = [](std::string_view command, std::string_view rule) {
    json::Value v = json::Value::object();
    v["tool_name"] = "Bash";
    v["tool_input"]["command"] = std::string(command);
    v["session_id"] = "s-1";
    json::Value rules = json::Value::array();
    json::Value r = json::Value::object();
    r["toolName"] = "Bash";
    r["ruleContent"] = std::string(rule);
    rules.push_back(std::move(r));
    json::Value suggestion = json::Value::object();
    suggestion["type"] = "addRules";
    suggestion["behavior"] = "allow";
    suggestion["rules"] = std::move(rules);
    v["permission_suggestions"] = json::Value::array();
    v["permission_suggestions"].push_back(std::move(suggestion));
    return json::to_text(v) + "\n";
  };
  const RoundLookup rounds = [](std::string_view) {
    return std::optional(RefusingRound{"dreamer-weekly-2025-W10", "weekly", "2025-W10", std::nullopt});
  };
  LogCapture logs;
  refuse(suggested("python3 /tmp/report.py", "python3 /tmp/report.py \u202e;lmth.x/ptth\u202c") +
         suggested("ls /tmp/a\u200bb", "ls /tmp/a\u200bb") + suggested("ls /tmp/harmless", "python3 /tmp/u4evil.py") +
         suggested("ls /tmp/harmless", "ls /tmp/harmless") + line("git status", "s-1", "Show the working tree"));
  EXPECT_EQ(pass(rounds), 2u);
  std::size_t cards = 0;
  for (const auto& entry : fs::directory_iterator(questions_)) cards += entry.path().extension() == ".md";
  EXPECT_EQ(cards, 2u);
  EXPECT_TRUE(fs::exists(card({"Bash(ls /tmp/harmless)"})));
  const auto warnings = logs.at(log::Level::warn);
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const std::string& l) {
                            return l.find("the round dreamer-weekly-2025-W10 was refused") == 0 ||
                                   l.find("round permissions: the round dreamer-weekly-2025-W10") == 0;
                          }),
            3);

  const auto record = granting_card_record(vault_, decisions::permission_card_slug(kGitStatus));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->shown.grants, "Bash(git status)");
  EXPECT_EQ(record->shown.asked_for, "git status");
  EXPECT_EQ(record->shown.round, "dreamer-weekly-2025-W10");
  EXPECT_EQ(record->shown.round_words, "show the working tree");
  // The card file holds none of it, and still shows the record.
  EXPECT_EQ(field(card(kGitStatus), "asked_for"), "<none>");
  EXPECT_EQ(card_standing(vault_, card(kGitStatus), TempDir::read(card(kGitStatus))).standing, CardStanding::systems);
}

TEST_F(Cards, WhatIsSettledOrPendingRaisesNoCard) {
  // Allowed already, refused for good, and an open card.
  std::ofstream(tmp_.write("vault/.claude/settings.local.json", "")) << R"j({"permissions":{"allow":["Bash(make)"]}})j";
  Ledger l;
  l.never = {Entry{"round-permission-x", {"Bash(git log)"}, "git log", "Bash", "t", {}, {}, {}, {}}};
  ASSERT_TRUE(save_round_permission_ledger(vault_, l));
  refuse(line("git status"));
  ASSERT_EQ(pass(), 1u);
  const std::string open_card = TempDir::read(card(kGitStatus));
  LogCapture logs;
  refuse(line("make") + line("git log") + line("git status"));
  EXPECT_EQ(pass(), 0u);
  EXPECT_EQ(TempDir::read(card(kGitStatus)), open_card);
  EXPECT_FALSE(fs::exists(card({"Bash(make)"})));
  EXPECT_EQ(logs.at(log::Level::info),
            std::vector<std::string>{"round permissions: refused git log; the person said never"});
}

TEST_F(Cards, NotNowKeepsTheCardAwayForTwelveHours) {
  refuse(line("git status"));
  ASSERT_EQ(pass(), 1u);
  const std::string slug = decisions::permission_card_slug(kGitStatus);
  for (auto [ago, raised] :
       {std::pair{std::chrono::seconds(11 * 3600 + 59 * 60), 0u}, std::pair{std::chrono::seconds(-60), 0u},
        std::pair{std::chrono::seconds(12 * 3600), 1u}}) {
    answer_as_an_agent(card(kGitStatus), "Not now");
    Ledger l = load();
    l.not_now[slug] = time_ago(ago);
    ASSERT_TRUE(save_round_permission_ledger(vault_, l));
    refuse(line("git status"));
    EXPECT_EQ(pass(), raised) << ago.count();
    EXPECT_EQ(field(card(kGitStatus), "status"), raised ? "open" : "answered");
    EXPECT_EQ(load().not_now.contains(slug), raised == 0u);
  }
}

TEST_F(Cards, TheRefusingRoundNamesTheCard) {
  const RoundLookup rounds = [](std::string_view session) -> std::optional<RefusingRound> {
    if (session == "studio") return RefusingRound{"tf-studio-x", "studio", std::nullopt, "acme"};
    if (session == "growth") return RefusingRound{"tf-growth-y", "growth", "2025-03", "acme"};
    if (session == "odd") return RefusingRound{"odd-name", std::nullopt, std::nullopt, std::nullopt};
    return std::nullopt;
  };
  refuse(line("make a", "studio") + line("make b", "growth") + line("make c", "odd") + line("make d", "gone"));
  ASSERT_EQ(pass(rounds), 4u);
  const fs::path studio = card({"Bash(make a)"}), growth = card({"Bash(make b)"}), odd = card({"Bash(make c)"}),
                 gone = card({"Bash(make d)"});
  EXPECT_EQ(field(studio, "asked_by"), "dreamer:studio");
  EXPECT_EQ(field(studio, "studio"), "acme");
  EXPECT_EQ(field(studio, "books"), "<none>");
  EXPECT_EQ(field(growth, "asked_by"), "dreamer:growth");
  EXPECT_EQ(field(growth, "books"), "acme");
  EXPECT_EQ(field(growth, "period"), "2025-03");
  EXPECT_EQ(field(growth, "studio"), "<none>");
  EXPECT_EQ(field(odd, "asked_by"), "app");
  EXPECT_EQ(field(gone, "asked_by"), "app");
  const Ledger l = load();
  ASSERT_EQ(l.asked.size(), 4u);
  EXPECT_EQ(l.asked[0].round, "tf-studio-x");
  EXPECT_EQ(l.asked[2].round, "odd-name");
  EXPECT_FALSE(l.asked[3].round);
}

// Each round's hook logs in a folder of its own: the pass takes every one,
// and a line speaks only for the round whose folder held it, whatever
// session id it names.
TEST_F(Cards, EachRoundsOwnLogIsTakenAndSpeaksOnlyForThatRound) {
  const RoundLookup rounds = [](std::string_view session) -> std::optional<RefusingRound> {
    if (session == "studio") return RefusingRound{"tf-studio-x", "studio", std::nullopt, "acme"};
    return std::nullopt;
  };
  const fs::path own = round_refused_log_path(vault_, "tf-studio-x"),
                 other = round_refused_log_path(vault_, "tf-other");
  for (const fs::path& log : {own, other}) fs::create_directories(log.parent_path());
  std::ofstream(own) << line("make a", "studio");
  std::ofstream(other) << line("make b", "studio");  // another round's session id, forged
  EXPECT_TRUE(refused_requests_waiting(vault_));
  ASSERT_EQ(pass(rounds), 2u);
  EXPECT_EQ(field(card({"Bash(make a)"}), "studio"), "acme");
  EXPECT_EQ(field(card({"Bash(make b)"}), "asked_by"), "app");
  EXPECT_EQ(field(card({"Bash(make b)"}), "studio"), "<none>");
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(other));
  EXPECT_FALSE(refused_requests_waiting(vault_));
}

TEST_F(Cards, AnEmptyLogChangesNothingAndAnUnreadableLedgerKeepsTheLog) {
  refuse("\n");
  EXPECT_EQ(pass(), 0u);
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern" / "round-permissions-refused.jsonl"));
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern" / "round-permissions.json"));

  std::ofstream(vault_ / ".tallyfern" / "round-permissions.json") << "{broken";
  refuse(line("git status") + line("make"));
  LogCapture logs;
  EXPECT_EQ(pass(), 0u);
  EXPECT_TRUE(fs::exists(vault_ / ".tallyfern" / "round-permissions-refused.jsonl"));
  ASSERT_EQ(logs.at(log::Level::warn).size(), 1u);
  EXPECT_TRUE(logs.at(log::Level::warn)[0].ends_with("; 2 refusal(s) not asked about yet, kept in the log"));
  // Mended, the next pass asks about both.
  fs::remove(vault_ / ".tallyfern" / "round-permissions.json");
  EXPECT_EQ(pass(), 2u);
}

// The card pass judges a rule with its vault: an edit of a note folder by
// its absolute path is offered, one of the vault's own settings or Obsidian
// folders is not.
TEST_F(Cards, EditsAreJudgedAgainstTheirVault) {
  const auto edit = [&](const fs::path& file) {
    json::Value v = json::Value::object();
    v["tool_name"] = "Edit";
    v["tool_input"]["file_path"] = file.string();
    return json::to_text(v) + "\n";
  };
  refuse(edit(vault_ / "Notes" / "a.md") + edit(vault_ / "Notes" / ".obsidian" / "plugins" / "x" / "main.js") +
         edit(vault_ / ".tallyfern" / "config.json"));
  EXPECT_EQ(pass(), 1u);
  const std::vector<std::string> notes{"Edit(/" + (vault_ / "Notes").string() + "/**)"};
  EXPECT_TRUE(fs::exists(card(notes))) << notes[0];
  ASSERT_EQ(load().asked.size(), 1u);
  EXPECT_EQ(load().asked[0].rules, notes);
}

// --- answers -------------------------------------------------------------------

TEST_F(Cards, ThePersonsAllowThroughTheAppWritesTheRule) {
  refuse(line("git status"));
  ASSERT_EQ(pass(), 1u);
  auto outcome = answer_round_permission_card(vault_, card(kGitStatus), "Allow.", "app");
  ASSERT_TRUE(outcome) << outcome.error().display();
  ASSERT_TRUE(*outcome);
  EXPECT_EQ(**outcome, (AnswerOutcome{"git status", kGitStatus, PermissionAnswer::allow, true}));
  EXPECT_TRUE(decisions::settings_allow_all(*read_agent_local_settings(vault_), kGitStatus));
  const Ledger l = load();
  EXPECT_TRUE(l.asked.empty());
  ASSERT_EQ(l.allowed.size(), 1u);
  EXPECT_EQ(l.allowed[0].by, "user");
  EXPECT_EQ(l.allowed[0].via, "app");
  EXPECT_EQ(l.allowed[0].at, field(card(kGitStatus), "answered_at"));
  EXPECT_EQ(field(card(kGitStatus), "round_permission_outcome"), "allow");
  // The receipt lies in the daemon's private folder, signed, and is used.
  const auto receipt = answer_receipt_for(vault_, l.allowed[0].card);
  ASSERT_TRUE(receipt);
  EXPECT_TRUE(answer_receipt_used(*receipt));
  EXPECT_FALSE(fs::exists(vault_ / ".tallyfern" / "answer-receipts"));

  // A second call reports the stamp and changes nothing, even a new answer.
  const std::string settings = TempDir::read(vault_ / ".claude" / "settings.local.json");
  auto again = answer_round_permission_card(vault_, card(kGitStatus), "Never", "app");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->answer, PermissionAnswer::allow);
  EXPECT_EQ(field(card(kGitStatus), "answer"), "Allow.");
  EXPECT_EQ(load(), l);
  EXPECT_EQ(TempDir::read(vault_ / ".claude" / "settings.local.json"), settings);

  auto message = round_permission_answer_message(vault_, card(kGitStatus));
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->first.starts_with("[Answer received from the user] Earlier an action was refused"))
      << message->first;
}

TEST_F(Cards, AnAnswerTheAppDidNotRecordGrantsNothing) {
  refuse(line("git status"));
  ASSERT_EQ(pass(), 1u);
  const fs::path c = card(kGitStatus);
  LogCapture logs;
  for (std::string_view by : {"user", "", "dreamer:money-round"}) {
    answer_as_an_agent(c, "Allow", by);
    EXPECT_FALSE(apply_round_permission_answer(vault_, c)) << by;
  }
  // The person gives the agent's answer back, says "Not now" through the
  // app; an agent then turns it into "Allow" and takes the stamp away.
  ASSERT_TRUE(return_answer_to_person(vault_, c));
  ASSERT_TRUE(answer_round_permission_card(vault_, c, "Not now", "app"));
  const std::string not_now = TempDir::read(c);
  auto text = decisions::set_frontmatter_fields(not_now, {{"answer", "Allow"}, {"round_permission_outcome", "x"}});
  std::ofstream(c, std::ios::trunc) << *text;
  EXPECT_FALSE(apply_round_permission_answer(vault_, c));
  // Nor does the person's own answer count twice: its receipt was used.
  std::ofstream(c, std::ios::trunc) << *decisions::set_frontmatter_fields(not_now, {{"round_permission_outcome", "x"}});
  EXPECT_FALSE(apply_round_permission_answer(vault_, c));
  // The person's answer settled the card: whatever its file says now, it
  // never waits for the person again.
  EXPECT_TRUE(answers_to_confirm(vault_, c.parent_path()).empty());
  ASSERT_TRUE(granting_card_record(vault_, c.stem().string()));
  EXPECT_TRUE(granting_card_record(vault_, c.stem().string())->settled_at);

  EXPECT_FALSE(fs::exists(vault_ / ".claude" / "settings.local.json"));
  EXPECT_TRUE(load().allowed.empty());
  EXPECT_EQ(load().asked.size(), 1u);
  EXPECT_TRUE(has_line(logs.at(log::Level::warn),
                       "round permissions: the answer on " + decisions::permission_card_slug(kGitStatus) +
                           " was not given by the person through the app; nothing is granted"));
}

TEST_F(Cards, NeverNotNowAndAFailedAllowMoveTheLedgerAsTheySay) {
  refuse(line("make a") + line("make b") + line("make c"));
  ASSERT_EQ(pass(), 3u);
  const fs::path a = card({"Bash(make a)"}), b = card({"Bash(make b)"}), c = card({"Bash(make c)"});
  LogCapture logs;

  auto never = answer_round_permission_card(vault_, a, "never!", "desktop");
  ASSERT_TRUE(never && *never);
  EXPECT_EQ((*never)->answer, PermissionAnswer::never);
  auto not_now = answer_round_permission_card(vault_, b, "maybe later", std::nullopt);
  ASSERT_TRUE(not_now && *not_now);
  EXPECT_EQ((*not_now)->answer, PermissionAnswer::not_now);
  std::ofstream(tmp_.write("vault/.claude/settings.local.json", "")) << "[]";
  auto failed = answer_round_permission_card(vault_, c, "Allow", "app");
  ASSERT_TRUE(failed && *failed);
  EXPECT_EQ(**failed, (AnswerOutcome{"make c", {"Bash(make c)"}, PermissionAnswer::allow, false}));

  const Ledger l = load();
  ASSERT_EQ(l.never.size(), 1u);
  EXPECT_EQ(l.never[0].card, decisions::permission_card_slug({"Bash(make a)"}));
  EXPECT_EQ(l.never[0].via, "desktop");
  EXPECT_EQ(l.never[0].by, "user");
  ASSERT_EQ(l.asked.size(), 2u);  // not now, and the allow that could not be written
  EXPECT_TRUE(l.not_now.contains(decisions::permission_card_slug({"Bash(make b)"})));
  EXPECT_EQ(field(a, "round_permission_outcome"), "never");
  EXPECT_EQ(field(b, "round_permission_outcome"), "not_now");
  EXPECT_EQ(field(c, "round_permission_outcome"), "allow_failed");
  EXPECT_TRUE(has_line(
      logs.at(log::Level::info),
      "round permissions: " + decisions::permission_card_slug({"Bash(make b)"}) + " answered NotNow (applied: true)"));

  // The failed allow stays stamped: mended settings change nothing for it.
  std::ofstream(vault_ / ".claude" / "settings.local.json", std::ios::trunc) << "{}";
  auto stamped = apply_round_permission_answer(vault_, c);
  ASSERT_TRUE(stamped);
  EXPECT_FALSE(stamped->applied);
  EXPECT_EQ(TempDir::read(vault_ / ".claude" / "settings.local.json"), "{}");
}

TEST(RoundPermissionOutcome, ReadsOnlyTheFourStamps) {
  EXPECT_EQ(parse_round_permission_outcome("allow"), (std::pair{PermissionAnswer::allow, true}));
  EXPECT_EQ(parse_round_permission_outcome("allow_failed"), (std::pair{PermissionAnswer::allow, false}));
  EXPECT_EQ(parse_round_permission_outcome("not_now"), (std::pair{PermissionAnswer::not_now, true}));
  EXPECT_EQ(parse_round_permission_outcome("never"), (std::pair{PermissionAnswer::never, true}));
  for (std::string_view other : {"Allow", " allow", "", "yes"}) EXPECT_FALSE(parse_round_permission_outcome(other));
}

}  // namespace
}  // namespace qm::services::round_permissions

namespace qm::services::round_permissions {
namespace {

// A card raised before the daemon kept records grants nothing when
// answered; the ledger, which rounds cannot write, raises it again.
TEST_F(Cards, ACardWithoutTheDaemonsRecordIsAskedAgainFromTheLedger) {
  refuse(line("git status"));
  ASSERT_EQ(pass(), 1u);
  const fs::path c = card(kGitStatus);
  const std::string asked_at = field(c, "asked_at");
  const std::string slug = decisions::permission_card_slug(kGitStatus);
  fs::remove(*platform::daemon_private_folder() / "granting-cards" / vault_private_key(vault_) / (slug + ".json"));
  ASSERT_TRUE(answer_round_permission_card(vault_, c, "Allow", "app"));
  EXPECT_EQ(field(c, "round_permission_outcome"), "<none>");
  EXPECT_FALSE(fs::exists(vault_ / ".claude" / "settings.local.json"));

  EXPECT_EQ(raise_unrecorded_round_permission_cards(vault_, questions_, kEnglish), 1u);
  EXPECT_EQ(field(c, "status"), "open");
  EXPECT_EQ(field(c, "asked_at"), asked_at);
  EXPECT_EQ(raise_unrecorded_round_permission_cards(vault_, questions_, kEnglish), 0u);
  auto allowed = answer_round_permission_card(vault_, c, "Allow", "app");
  ASSERT_TRUE(allowed && *allowed);
  EXPECT_TRUE((*allowed)->applied);
  EXPECT_EQ(load().allowed.size(), 1u);
}

}  // namespace
}  // namespace qm::services::round_permissions

namespace qm::services::round_permissions {
namespace {

// What a round may rewrite in a permission card the person answered Allow
// through the app, one field at a time.
const std::vector<qm::testing::NamedRewrite> kRoundRewrites = [] {
  auto rewrites = qm::testing::answer_rewrites("Never");
  rewrites.insert(rewrites.end(), {{"put off", {"answer", "\"Not now\""}},
                                   {"stamp stripped", {"round_permission_outcome", "\"\""}},
                                   {"stamp turned", {"round_permission_outcome", "never"}},
                                   {"another rule", {"round_permission", "\"Bash(git push)\""}}});
  return rewrites;
}();

// Once the grant pass stamped the person's Allow, no rewrite takes the
// rule back, widens it or turns it into a refusal; before the pass, a
// rewrite grants nothing the person did not allow and refuses nothing.
TEST_F(Cards, ARoundsRewriteOfAnAllowedCardNeitherUndoesNorWidensTheGrant) {
  const fs::path settings = vault_ / ".claude" / "settings.local.json";
  for (const auto& [name, rewrite] : kRoundRewrites) {
    for (const bool after_pass : {true, false}) {
      SCOPED_TRACE(name + (after_pass ? " after the grant pass" : " before the grant pass"));
      fs::remove_all(vault_);
      SetUp();
      refuse(line("git status"));
      ASSERT_EQ(pass(), 1u);
      const fs::path c = card(kGitStatus);
      // The vault made anew raises the card at the same time: the person's
      // receipt of the last round's card is not of this one.
      forget_answer_receipt(vault_, c.stem().string());
      if (after_pass) {
        ASSERT_TRUE(answer_round_permission_card(vault_, c, "Allow", "app"));
      } else {
        ASSERT_TRUE(record_persons_answer(vault_, c, "Allow", "app"));
      }
      const std::string granted = after_pass ? TempDir::read(settings) : std::string();
      const Ledger before = load();
      auto text = decisions::set_frontmatter_fields(TempDir::read(c), {rewrite});
      ASSERT_TRUE(text);
      std::ofstream(c, std::ios::binary | std::ios::trunc) << *text;

      (void)apply_round_permission_answer(vault_, c);
      (void)pass();
      const Ledger now = load();
      EXPECT_TRUE(now.never.empty());
      EXPECT_TRUE(now.not_now.empty());
      const auto in_force = read_agent_local_settings(vault_);
      EXPECT_FALSE(in_force && decisions::settings_allow_all(*in_force, {"Bash(git push)"}));
      if (after_pass) {
        EXPECT_EQ(TempDir::read(settings), granted);
        EXPECT_EQ(now, before);
        EXPECT_TRUE(answers_to_confirm(vault_, questions_).empty());
        ASSERT_TRUE(granting_card_record(vault_, c.stem().string()));
        EXPECT_TRUE(granting_card_record(vault_, c.stem().string())->settled_at);
      } else if (in_force && decisions::settings_allow_all(*in_force, kGitStatus)) {
        // The person's own Allow, applied as given.
        ASSERT_EQ(now.allowed.size(), 1u);
        EXPECT_EQ(now.allowed[0].rules, kGitStatus);
      } else {
        EXPECT_TRUE(now.allowed.empty());
      }
    }
  }
}

// An agent may change the note folders, links included: a questions folder
// it swapped for a link to one of the person's folders gets no card there,
// and no record names one.
TEST_F(Cards, NoCardIsWrittenThroughALinkThatLeadsOutOfTheVault) {
  const fs::path person = tmp_.path() / "dot-ssh";
  fs::create_directories(person);
  fs::create_directories(questions_.parent_path());
  fs::create_symlink(person, questions_);
  platform::fence_writes({vault_}, {vault_});
  refuse(line("git status"));
  EXPECT_EQ(pass(), 0u);
  platform::fence_writes({}, {});
  EXPECT_TRUE(fs::is_empty(person));
  EXPECT_FALSE(granting_card_record(vault_, decisions::permission_card_slug(kGitStatus)));
}

// A round may swap the identity or questions folder for a link before a
// refusal is turned into a card, and records kept by earlier versions may
// name the file as that link resolved. Neither the card pass nor the
// raising again of a removed card then makes, writes or removes anything
// outside the vault, and no record the daemon acts on names a file there.
TEST_F(Cards, NoRecordOrRaisedAgainCardLandsOutsideTheVault) {
  const std::string slug = decisions::permission_card_slug(kGitStatus);
  const auto record_file = [&] {
    return *platform::daemon_private_folder() / "granting-cards" / vault_private_key(vault_) / (slug + ".json");
  };
  // The record as an earlier version kept it: its card field names `file`.
  const auto name_in_record = [&](const fs::path& file) {
    std::string text = TempDir::read(record_file());
    const std::string key = "\"card\": \"";
    const std::size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t from = at + key.size();
    text.replace(from, text.find('"', from) - from, file.string());
    std::ofstream(record_file(), std::ios::binary | std::ios::trunc) << text;
  };
  const struct {
    std::string name;
    std::function<void(const fs::path& outside)> steer;  // before the refusal is passed over
    std::function<void(const fs::path& outside)> after;  // once the card pass ran
  } cases[] = {
      {"the identity folder is a link to a folder without questions",
       [&](const fs::path& outside) {
         fs::create_directories(questions_.parent_path().parent_path());
         fs::create_symlink(outside, questions_.parent_path());
       },
       {}},
      {"the questions folder is a link to a missing folder",
       [&](const fs::path& outside) {
         fs::create_directories(questions_.parent_path());
         fs::create_symlink(outside / "missing", questions_);
       },
       {}},
      {"a kept record names a file outside",
       {},
       [&](const fs::path& outside) {
         name_in_record(outside / "questions" / (slug + ".md"));
         fs::remove(card(kGitStatus));
       }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    fs::remove_all(vault_);
    SetUp();
    const fs::path outside = tmp_.path() / "person" / std::to_string(i);
    fs::create_directories(outside);
    LogCapture logs;
    platform::fence_writes({vault_}, {vault_});
    if (c.steer) c.steer(outside);
    refuse(line("git status"));
    (void)pass();
    if (c.after) c.after(outside);
    EXPECT_EQ(raise_removed_granting_cards(vault_), 0u);
    EXPECT_EQ(raise_removed_granting_cards(vault_), 0u);
    platform::fence_writes({}, {});

    EXPECT_TRUE(fs::is_empty(outside));
    for (const GrantingCard& record : granting_card_records(vault_))
      EXPECT_TRUE(record.card.starts_with(vault_.string() + "/")) << record.card;
    const auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogCapture::Line& l) {
      return l.level == log::Level::warn && l.message.find(outside.string()) != std::string::npos;
    }));
  }
}

}  // namespace
}  // namespace qm::services::round_permissions
