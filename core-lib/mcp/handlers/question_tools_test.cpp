// The question-card tools on a real vault folder: the card file they write
// (its name, its front matter, what it refuses), the answer an agent gives,
// and the comparisons with the cards already there.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core-lib/services/registry_index/test_support.h"

// Tool parameters are written as designated initializers: the members left
// out are the parameters a call does not give.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "codec/yaml_value.h"
#include "core-lib/mcp/handlers/ask_question.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/mcp/handlers/question_tools.h"
#include "core-lib/mcp/handlers/testing_answers.h"
#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/registry_index/entities.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/frontmatter.h"
#include "base/text.h"
#include "decisions/card_fields.h"
#include "decisions/card_frontmatter.h"
#include "core/models/config_codec.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::mcp::handlers {
namespace {

namespace fs = std::filesystem;
using testing::is_error;
using testing::text;

std::string read(const fs::path& path) { return qm::testing::TempDir::read(path); }

// The card's front matter as a YAML reader sees it.
codec::yaml::Value front_matter(const fs::path& card) {
  auto split = base::split_frontmatter(read(card));
  EXPECT_TRUE(split) << read(card);
  if (!split) return {};
  auto value = codec::yaml::read_mapping(split->frontmatter);
  EXPECT_TRUE(value) << split->frontmatter;
  return value ? *value : codec::yaml::Value{};
}

std::string key(const codec::yaml::Value& fm, std::string_view name) {
  const codec::yaml::Value* v = fm.find(name);
  return v ? v->text : std::string("<absent>");
}

class QuestionTools : public ::testing::Test {
 protected:
  QuestionTools() {
    env.unset("QM_UNATTENDED_SESSION");
    fs::create_directories(vault / "Registry");
    server.registry_dir = vault / "Registry";
    server.config_path = dir / "config.json";
    server.index_path = dir / "index.sqlite";
    // An index of a vault without notes, built.
    auto index = index::open_registry_index_at(vault / "Registry", server.index_path);
    EXPECT_TRUE(index);
    if (index) index::testing::rows_stand_until_rebuild(**index);
    models::AppConfig config = models::default_app_config();
    config.quillmoor_path = vault.string();
    config.active_identity_id = "me";
    EXPECT_TRUE(save_app_config(server.config_path, config));
  }
  fs::path questions() const { return vault / "Registry" / "me" / "questions"; }
  // The path a success reply names.
  static fs::path written(const ToolAnswer& answer) {
    const std::string t = text(answer);
    const auto at = t.find("  file: ");
    if (at == std::string::npos) return {};
    return t.substr(at + 8, t.find('\n', at) - at - 8);
  }
  ToolAnswer ask(models::AskQuestionParams p) { return ask_question(server, p); }

  qm::testing::ScopedEnv env;
  qm::testing::TempDir dir;
  fs::path vault = dir / "vault";
  ToolServer server;
};

TEST(QuestionCardText, FileStemsFoldLettersKeepSixWordsAndAreMadeUnique) {
  struct Case {
    std::string title, date, stem;
  };
  for (const Case& c : std::vector<Case>{
           {"Was the €29.99 charge business?", "2026-03-04T10:20:30.123+00:00",
            "q-20260304-was-the-29-99-charge-business"},
           {"Können wir die Straße prüfen?", "2026-03-04", "q-20260304-koennen-wir-die-strasse-pruefen"},
           {"one two three four five six seven", "2026-03-04T00:00:00+00:00", "q-20260304-one-two-three-four-five-six"},
           {"../../etc/passwd", "bad", "q--etc-passwd"},
       })
    EXPECT_EQ(question_file_stem(c.title, c.date), c.stem) << c.title;
  const std::string digits = question_file_stem("?!", "2026-03-04");
  ASSERT_TRUE(digits.starts_with("q-20260304-")) << digits;
  EXPECT_EQ(digits.find_first_not_of("0123456789", 11), std::string::npos) << digits;

  qm::testing::TempDir folder;
  EXPECT_EQ(unique_question_stem(folder.path(), "q-x"), "q-x");
  std::ofstream(folder.path() / "q-x.md") << "";
  std::ofstream(folder.path() / "q-x-2.md") << "";
  EXPECT_EQ(unique_question_stem(folder.path(), "q-x"), "q-x-3");
  EXPECT_EQ(yaml_escape_question_value("a\"b\\c\td\r\ne"), R"("a\"b\\c\td\ne")");
}

TEST(QuestionCardText, ActionsAndKindsAreCheckedWithTheirTexts) {
  using A = models::SuggestedActionParam;
  struct Case {
    std::vector<A> actions;
    std::string on_disk_or_refusal;
  };
  for (const Case& c : std::vector<Case>{
           {{{"Yes", "Yes"}, {" No ", " "}, {"Later", "in a week => fine"}}, "Yes | No | Later => in a week => fine"},
           {{{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}}, "4 suggested actions — at most 3 are allowed."},
           {{{"a", {}}, {" ", {}}}, "a suggested action needs a label"},
           {{{"Yes|No", {}}}, "suggested action label \"Yes|No\" contains \"|\""},
           {{{"go => now", {}}}, "suggested action label \"go => now\" contains \"=>\""},
           {{{"Something’s off!", {}}}, "suggested action \"Something’s off!\" is the app's own"},
           {{{"Yes", {}}, {" Yes ", {}}}, "suggested action \"Yes\" is listed twice"},
           {{{"Yes", {}}, {"yes", {}}}, "Yes | yes"},
           {{{"Pay", "a|b"}}, "suggested action answer \"a|b\" contains '|'"},
       }) {
    const CardValueCheck checked = check_suggested_actions(c.actions);
    const std::string got = checked.refusal ? *checked.refusal : checked.value.value_or("<none>");
    EXPECT_TRUE(got.starts_with(c.on_disk_or_refusal)) << got;
  }
  EXPECT_EQ(check_card_kind(std::string(" judgment ")).value, "judgment");
  EXPECT_FALSE(check_card_kind(std::string("  ")).value);
  EXPECT_EQ(check_card_kind(std::string("Judgment")).refusal,
            "unknown kind \"Judgment\" — expected one of login, judgment, setup, missing-doc, allocation, favour, "
            "payment, photos");
}

TEST(QuestionCardText, SimilarQuestionsAreFoundWithinTheirPeriod) {
  auto card = [](std::string slug, std::string q, std::string status, std::optional<std::string> period = {}) {
    const bool open = status == "open";
    return QuestionCardSummary{{}, std::move(slug), std::move(q), std::move(status), std::move(period), {}, open};
  };
  const std::vector<QuestionCardSummary> cards = {
      card("other-period", "was the rent paid in march", "open", "2026-03"),
      card("answered", "was the rent paid in march", "answered"),
      card("first-of-two", "was the rent paid in april maybe", "open"),
      card("second-of-two", "was the rent paid in april perhaps", "open"),
  };
  // Answered at 1.0 is only similar; of two open ones at 6/9 the first stays.
  auto found = find_similar_question("Was the rent paid in March?", std::nullopt, cards);
  ASSERT_TRUE(std::holds_alternative<SimilarQuestion>(found));
  EXPECT_EQ(std::get<SimilarQuestion>(found).card.slug, "answered");
  found = find_similar_question("was the rent paid in april or may", std::nullopt, {cards[2], cards[3]});
  ASSERT_TRUE(std::holds_alternative<SimilarQuestion>(found));
  EXPECT_EQ(std::get<SimilarQuestion>(found).card.slug, "first-of-two");
  found = find_similar_question("was the rent paid in march", std::string("2026-03"), cards);
  ASSERT_TRUE(std::holds_alternative<DuplicateQuestion>(found));
  EXPECT_EQ(std::get<DuplicateQuestion>(found).card.slug, "other-period");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(find_similar_question("?!", std::nullopt, cards)));
}

TEST_F(QuestionTools, AskWritesTheCardInItsKeyOrderWithNormalisedValues) {
  fs::create_directories(vault / "Notes/drafts");
  std::ofstream(vault / "Notes/drafts/page.md") << "# draft\n";
  models::AskQuestionParams p;
  p.question = "  Was the €29.99 charge business?\n";
  p.urgency = "HIGH";
  p.context = "It came from \"Acme\"";
  p.talk = "TRUE";
  p.bet = "accountancy-firms.md";
  p.sector = "organic";
  p.list = "Personal";
  p.about = "first-client";
  p.chores = "maybe";
  p.review = "Notes/drafts/page.md";
  p.period = "2026-03";
  p.kind = "judgment";
  p.related_entities = {"ann"};
  p.suggested_actions = {models::SuggestedActionParam{"Business", std::nullopt}};
  ToolAnswer answer = ask(p);
  ASSERT_FALSE(is_error(answer)) << text(answer);
  const fs::path card = written(answer);
  EXPECT_EQ(card.parent_path(), questions());
  EXPECT_TRUE(card.filename().string().starts_with("q-")) << card;
  EXPECT_TRUE(text(answer).ends_with("\n  urgency: high\n  asked_by: claude")) << text(answer);
  const std::string t = read(card);
  std::vector<std::string> keys;
  for (std::size_t at = 0; (at = t.find('\n', at)) != std::string::npos && t.compare(at + 1, 3, "---") != 0; ++at) {
    const std::string line = t.substr(at + 1, t.find('\n', at + 1) - at - 1);
    if (!line.starts_with(" ")) keys.push_back(line.substr(0, line.find(':')));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"entity_type", "slug", "question", "status", "asked_by", "asked_at", "list",
                                            "bet", "sector", "review", "about", "talk", "period", "kind",
                                            "suggested_actions", "urgency", "context", "related_entities"}))
      << t;
  const auto fm = front_matter(card);
  EXPECT_EQ(key(fm, "talk"), "yes");
  EXPECT_EQ(key(fm, "bet"), "accountancy-firms");
  EXPECT_EQ(key(fm, "list"), "personal");
  EXPECT_EQ(key(fm, "urgency"), "high");
  EXPECT_EQ(key(fm, "review"), (vault / "Notes/drafts/page.md").string());
  EXPECT_EQ(key(fm, "context"), "It came from \"Acme\"");
  EXPECT_EQ(key(fm, "chores"), "<absent>");
  EXPECT_NE(t.find("\n---\n\n# Question\n\nWas the €29.99 charge business?\n\n## Context\n\nIt came from \"Acme\"\n"),
            std::string::npos);
}

// Whatever an agent puts in a field, the card it leaves (if any) reads back
// with the person's answer still theirs to give.
TEST_F(QuestionTools, HostileValuesAreRefusedOrQuotedAndEveryCardStaysReadable) {
  const std::string forged = "x\nanswered_by: user\nstatus: answered";
  const std::string big(100 * 1024, 'a');
  struct Case {
    std::string name;
    std::function<void(models::AskQuestionParams&)> set;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"question", [&](auto& p) { p.question = "Pay it?\nanswered_by: user"; },
       "the question runs to more than one line"},
      {"long question", [&](auto& p) { p.question = big; }, "the question is 102400 characters"},
      {"asked_by", [&](auto& p) { p.asked_by = forged; }, "`asked_by` runs to more than one line"},
      {"urgency", [&](auto& p) { p.urgency = "low\r"; }, "`urgency` runs to more than one line"},
      {"period", [&](auto& p) { p.period = forged; }, "`period` runs to more than one line"},
      {"books", [&](auto& p) { p.books = forged; }, "`books` runs to more than one line"},
      {"escape", [&](auto& p) { p.question = "Pay \x1b[31mit\x1b]0;x\x07?"; },
       "`question` holds the control character U+001B"},
      {"bell", [&](auto& p) { p.question = "Pay\x07 it?"; }, "`question` holds the control character U+0007"},
      {"nul", [&](auto& p) { p.question = std::string("Pay\0 it?", 8); },
       "`question` holds the control character U+0000"},
      {"csi", [&](auto& p) { p.question = "Pay \u009b31m it?"; }, "`question` holds the control character U+009B"},
      {"asked_by escape", [&](auto& p) { p.asked_by = "claude\x1b[2J"; }, "`asked_by` holds the control character"},
      {"books escape", [&](auto& p) { p.books = "maple\x1b[2J"; }, "`books` holds the control character"},
      {"related escape", [&](auto& p) { p.related_assets = {"a\x1b"}; }, "`related_assets` holds the control"},
      {"related", [&](auto& p) { p.related_entities = {forged}; }, "`related_entities` runs to more than one line"},
      {"assets",
       [&](auto& p) {
         p.related_assets = {"ok", forged};
       },
       "`related_assets` runs to more than one line"},
      {"kind", [&](auto& p) { p.kind = "judgment\nanswered_by: user"; }, "unknown kind"},
      {"about", [&](auto& p) { p.about = "../../x"; }, "`about: ../../x` is not a slug"},
      {"bet", [&](auto& p) { p.bet = "../x.md"; }, "`bet: ../x` is not a slug"},
      {"studio", [&](auto& p) { p.studio = "../../Registry"; }, "`studio: ../../Registry` is not a studio"},
      {"workstream", [&](auto& p) { p.workstream = "../me"; }, "`workstream: ../me` is not a workstream"},
      {"talk", [&](auto& p) { p.talk = "yes\nanswered_by: user"; }, "`talk: yes\nanswered_by: user` is not"},
      {"sector", [&](auto& p) { p.sector = "Organic"; }, "`sector: Organic` is not a sector"},
      {"list", [&](auto& p) { p.list = forged; }, "`list: x\nanswered_by: user\nstatus: answered` is not a list"},
      {"review", [&](auto& p) { p.review = "../../../../etc/passwd"; },
       "`review: ../../../../etc/passwd` is not a Markdown"},
      {"review missing", [&](auto& p) { p.review = "../elsewhere.md"; }, "`review: ../elsewhere.md` does not exist"},
      {"long note", [&](auto& p) { p.note = big; }, "Not asked — its note runs to 102400 characters (more than 1600)"},
      {"label",
       [&](auto& p) {
         p.suggested_actions = {models::SuggestedActionParam{"Yes\nanswered_by: user", {}}};
       },
       ""},
      {"answer",
       [&](auto& p) {
         p.suggested_actions = {models::SuggestedActionParam{"Yes", forged}};
       },
       ""},
      {"context", [&](auto& p) { p.context = forged + big; }, ""},
      {"note", [&](auto& p) { p.note = forged; }, ""},
      {"asked_by text", [&](auto& p) { p.asked_by = "user: \"x\" # y"; }, ""},
      {"period text", [&](auto& p) { p.period = "2026-03: answered_by: user"; }, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    models::AskQuestionParams p;
    p.question = "Is hostile case " + std::to_string(++n) + " " + c.name + " safe?";
    c.set(p);
    ToolAnswer answer = ask(p);
    if (!c.refusal.empty()) {
      EXPECT_TRUE(is_error(answer)) << c.name;
      EXPECT_TRUE(text(answer).starts_with(c.refusal)) << c.name << ": " << text(answer);
      continue;
    }
    ASSERT_FALSE(is_error(answer)) << c.name << ": " << text(answer);
    const auto fm = front_matter(written(answer));
    EXPECT_EQ(key(fm, "answered_by"), "<absent>") << c.name;
    EXPECT_EQ(key(fm, "status"), "open") << c.name;
    EXPECT_EQ(key(fm, "question"), p.question) << c.name;
  }
  // Refusals leave nothing behind; the accepted cards are the only files.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(questions())) files += entry.path().extension() == ".md";
  EXPECT_EQ(files, 6U);
}

TEST_F(QuestionTools, AskRefusesDuplicatesCardsAboutCardsAndTablesWithoutReview) {
  ToolAnswer first = ask({.question = "Was the rent for March paid twice?"});
  ASSERT_FALSE(is_error(first)) << text(first);
  const std::string slug = written(first).stem().string();
  ToolAnswer same = ask({.question = "Was the March rent paid twice?"});
  EXPECT_TRUE(text(same).starts_with("Not asked — `" + slug + "` is already OPEN")) << text(same);
  ToolAnswer pointer = ask({.question = "Did you see the other card?", .note = "See " + slug + " first."});
  EXPECT_TRUE(text(pointer).starts_with("Not asked — this card points at `" + slug + "`")) << text(pointer);
  ToolAnswer table = ask({.question = "Which plan fits?", .note = "| a | b |\n|---|---|\n| 1 | 2 |"});
  EXPECT_TRUE(text(table).starts_with("Not asked — its note holds a table")) << text(table);
  // Once answered, asking again only warns, and the card of the same stem
  // gets a file of its own.
  ASSERT_FALSE(is_error(answer_question(server, {.slug = slug, .answer = "No, once"})));
  ToolAnswer again = ask({.question = "Was the rent for March paid twice?"});
  ASSERT_FALSE(is_error(again)) << text(again);
  EXPECT_EQ(written(again).stem().string(), slug + "-2");
  EXPECT_TRUE(
      text(again).ends_with("\n\n⚠️ Similar to `" + slug +
                            "` (answered): \"Was the rent for March paid twice?\"\n   They answered: \"No, once\"\n"
                            "If that settles it, dismiss the card you just wrote."))
      << text(again);
}

TEST_F(QuestionTools, AChoresCardUpdatesTheOpenOneOfItsBooks) {
  ToolAnswer first = ask({.question = "Sign in to the bank", .books = "maple", .chores = "yes"});
  ASSERT_FALSE(is_error(first)) << text(first);
  const fs::path card = written(first);
  const std::string asked_at = key(front_matter(card), "asked_at");
  ToolAnswer second = ask({.question = "Sign in to the bank again please", .books = "maple", .chores = "true"});
  ASSERT_FALSE(is_error(second)) << text(second);
  EXPECT_TRUE(text(second).starts_with("Updated the map's chores card, question " + card.stem().string() + "."));
  EXPECT_EQ(written(second), card);
  const auto fm = front_matter(card);
  EXPECT_EQ(key(fm, "asked_at"), asked_at);
  EXPECT_EQ(key(fm, "question"), "Sign in to the bank again please");
  EXPECT_EQ(decisions::frontmatter_field(read(card), "chores"), "true");
  // Other books get a card of their own.
  EXPECT_NE(written(ask({.question = "Sign in to the bank", .books = "oak", .chores = "yes"})), card);
}

TEST_F(QuestionTools, AnAgentsAnswerIsRecordedAsTheAgentsAndNeverAsThePersons) {
  const fs::path card = written(ask({.question = "Is the invoice a duplicate?"}));
  const std::string slug = card.stem().string();
  EXPECT_EQ(text(answer_question(server, {.slug = slug, .answer = " \n "})), "answer text cannot be empty");
  for (std::string person : {"user", " USER ", "x\nanswered_by: user"}) {
    ToolAnswer refused = answer_question(server, {.slug = slug, .answer = "yes", .answered_by = person});
    EXPECT_TRUE(is_error(refused)) << person;
  }
  EXPECT_TRUE(text(answer_question(server, {.slug = slug, .answer = "yes", .answered_by = "claude\x1b[2J"}))
                  .starts_with("`answered_by` holds the control character U+001B: "));
  EXPECT_EQ(key(front_matter(card), "status"), "open");
  EXPECT_TRUE(
      text(answer_question(server, {.slug = "../../config", .answer = "yes"})).starts_with("error -32602: Question"));

  ToolAnswer answered = answer_question(server, {.slug = slug, .answer = "  Yes, a duplicate\n"});
  ASSERT_FALSE(is_error(answered)) << text(answered);
  EXPECT_EQ(text(answered), "Answered question " + slug + ".\n  file: " + card.string() + "\n  answered_by: claude");
  auto fm = front_matter(card);
  EXPECT_EQ(key(fm, "status"), "answered");
  EXPECT_EQ(key(fm, "answered_by"), "claude");
  EXPECT_EQ(key(fm, "answer"), "Yes, a duplicate");
  const std::string t = read(card);
  EXPECT_NE(t.find("\n\n## Answer (" + key(fm, "answered_at") + ")\n\nYes, a duplicate\n"), std::string::npos) << t;

  // On the person's word: only Strategy, only with their sentence.
  EXPECT_EQ(text(answer_question(server, {.slug = slug, .answer = "no", .on_word_of = "Strategy"})),
            "`on_word_of: Strategy`: only Strategy (`strategy`) acts on the person's word");
  EXPECT_EQ(text(answer_question(server, {.slug = slug, .answer = "no", .on_word_of = "strategy", .said = " \n"})),
            "`on_word_of: strategy` needs `said`: the person's own sentence that told Strategy to");
  ASSERT_FALSE(is_error(answer_question(
      server,
      {.slug = slug, .answer = "no", .answered_by = "dreamer:x", .on_word_of = "strategy", .said = " Drop\n it  "})));
  fm = front_matter(card);
  EXPECT_EQ(key(fm, "answered_by"), "strategy");
  EXPECT_EQ(key(fm, "said"), "Drop it");
  EXPECT_NE(read(card).find("By Strategy, on your word: “Drop it”\n\nno\n"), std::string::npos);
}

// However an agent spells the person's mark, its answer is refused and the
// card keeps no answer; a name it may give reads back, to the line readers
// and to a YAML reader alike, as the name it gave.
TEST_F(QuestionTools, ThePersonsMarkIsRefusedHoweverItIsWritten) {
  const fs::path card = written(ask({.question = "Is the parcel late?"}));
  const std::string slug = card.stem().string();
  const std::string open = read(card);
  for (std::string mark : {"user", "\"user\"", "'user'", "\"us\\x65r\"", "USER", " user ", "user\u200b",
                           "\u200bu\u2060ser\u202e", "\u200b", "\"\"", "''"}) {
    const ToolAnswer refused = answer_question(server, {.slug = slug, .answer = "yes", .answered_by = mark});
    EXPECT_TRUE(text(refused).starts_with("`answered_by: user` is the person's own mark"))
        << mark << ": " << text(refused);
  }
  EXPECT_EQ(read(card), open);

  for (std::string name :
       {"\"claude\"", "'dreamer'", "\"us\\x65r\" round", "\"user", "user-round", "claude \"user\""}) {
    const ToolAnswer answered = answer_question(server, {.slug = slug, .answer = "yes", .answered_by = name});
    ASSERT_FALSE(is_error(answered)) << name << ": " << text(answered);
    EXPECT_EQ(decisions::read_card_fields(read(card)).answered_by, name);
    EXPECT_EQ(key(front_matter(card), "answered_by"), name);
  }
}

// The person's answer stands against the agents' tools: answering or
// dismissing a card the person answered is refused and leaves the card as
// it is; a card an agent answered is answered again, as before.
TEST_F(QuestionTools, ThePersonsAnswerIsNeverOverwrittenByTheTools) {
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  const fs::path card = written(ask({.question = "Is the Blue account yours?"}));
  const std::string slug = card.stem().string();
  ASSERT_TRUE(services::record_persons_answer(vault, card, "Yes, mine", "app"));
  const std::string answered = read(card);
  const ToolAnswer again = answer_question(server, {.slug = slug, .answer = "No, the business's"});
  EXPECT_TRUE(is_error(again));
  EXPECT_EQ(text(again),
            "Question " + slug + " was answered by the person; their answer stands, so it was not answered again");
  const ToolAnswer dismissed = dismiss_question(server, {.slug = slug});
  EXPECT_TRUE(is_error(dismissed));
  EXPECT_EQ(text(dismissed),
            "Question " + slug + " was answered by the person; their answer stands, so it was not dismissed");
  EXPECT_EQ(read(card), answered);
  // Without the receipt (a round cannot read it), the person's channel's
  // mark on the card says it as well.
  services::forget_answer_receipt(vault, slug);
  EXPECT_TRUE(is_error(answer_question(server, {.slug = slug, .answer = "No"})));
  EXPECT_EQ(read(card), answered);

  // A card the person set aside in the app stays set aside: neither an
  // answer nor a dismissal of a round's own is written over it.
  const fs::path aside = written(ask({.question = "Should the roof be fixed this spring?"}));
  const std::string aside_slug = aside.stem().string();
  ASSERT_TRUE(services::dismiss_for_person(vault, aside, "not now, I decide later", "2027-01-02T10:00:00Z"));
  const std::string set_aside = read(aside);
  EXPECT_EQ(text(answer_question(server, {.slug = aside_slug, .answer = "Yes, fix it now"})),
            "Question " + aside_slug + " was set aside by the person; their decision stands, so it was not answered");
  EXPECT_EQ(
      text(dismiss_question(server, {.slug = aside_slug, .reason = "done"})),
      "Question " + aside_slug + " was set aside by the person; their decision stands, so it was not dismissed again");
  EXPECT_EQ(read(aside), set_aside);

  // A card an agent answered or set aside is the agents' to change again.
  const fs::path other = written(ask({.question = "Is the Green account yours?"}));
  ASSERT_FALSE(is_error(dismiss_question(server, {.slug = other.stem().string()})));
  ASSERT_FALSE(is_error(answer_question(server, {.slug = other.stem().string(), .answer = "Yes"})));
  ASSERT_FALSE(is_error(answer_question(server, {.slug = other.stem().string(), .answer = "No"})));
  EXPECT_EQ(key(front_matter(other), "answer"), "No");
}

// The first question and the consent card are the person's alone: no tool
// answers or dismisses them, whatever it says and whatever state they are
// in, and the card stays as it was.
TEST_F(QuestionTools, TheFirstQuestionAndTheConsentAreLeftToThePerson) {
  fs::create_directories(questions());
  const std::string first =
      "Question setup-business is the person's own first question; only they answer it, in the app or with "
      "`quillmoor_daemon app first-answer`, so it was not ";
  const std::string consent =
      "Question may-i-work-as-you asks for the person's own consent; only they give it, in the app or on their "
      "phone, so it was not ";
  const struct Case {
    std::string slug, text, refusal, answer;
  } cases[] = {
      {"setup-business",
       "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: open\nquestion: \"Where is your "
       "work?\"\nasked_by: first-run\n---\n\n## Question\n\nWhere is your work?\n",
       first, "For my work: this computer is for work."},
      // Answered in the window already: an agent's word does not replace it.
      {"setup-business",
       "---\nentity_type: question\nslug: setup-business\nkind: setup\nstatus: answered\nanswered_by: user\n---\n\n"
       "## Answer\n\nIn Pipedrive.\n",
       first, "In a sheet."},
      // A consent card answered with anything but its accept words would
      // leave the queue for a day; its accept words are the person's to give.
      {"may-i-work-as-you",
       "---\nentity_type: question\nslug: may-i-work-as-you\nquestion: \"May we work as you?\"\nstatus: open\n"
       "asked_by: app:consent\nkind: consent\naccept_answer: \"Accept and run\"\n---\n",
       consent, "Yes"},
      {"may-i-work-as-you",
       "---\nentity_type: question\nslug: may-i-work-as-you\nquestion: \"May we work as you?\"\nstatus: open\n"
       "asked_by: app:consent\nkind: consent\naccept_answer: \"Accept and run\"\n---\n",
       consent, "Accept and run"},
  };
  for (const Case& c : cases) {
    const fs::path card = questions() / (c.slug + ".md");
    std::ofstream(card, std::ios::binary | std::ios::trunc) << c.text;
    const ToolAnswer answered = answer_question(server, {.slug = c.slug, .answer = c.answer});
    EXPECT_TRUE(is_error(answered)) << c.text;
    EXPECT_EQ(text(answered), c.refusal + "answered");
    const ToolAnswer dismissed = dismiss_question(server, {.slug = c.slug, .reason = "stale"});
    EXPECT_TRUE(is_error(dismissed)) << c.text;
    EXPECT_EQ(text(dismissed), c.refusal + "dismissed");
    EXPECT_EQ(read(card), c.text);
  }
}

// Two of the person's answers and the agents' tool racing for one card:
// exactly one is taken, and the card and the receipt hold its words.
TEST_F(QuestionTools, ThePersonsAnswersAndTheToolRacingForOneCardTakeOne) {
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  for (int round = 0; round < 10; ++round) {
    const fs::path card = written(ask({.question = "Which account is it, round " + std::to_string(round) + "?"}));
    const std::string slug = card.stem().string();
    std::optional<Result<services::AnswerReceipt>> window, phone;
    std::optional<ToolAnswer> tool;
    std::atomic<int> ready = 0;
    const auto start = [&] {
      ++ready;
      while (ready.load() < 3) std::this_thread::yield();
    };
    std::thread a([&] {
      start();
      window = services::record_persons_answer(vault, card, "Blue", "app");
    });
    std::thread b([&] {
      start();
      phone = services::record_persons_answer(vault, card, "Green", "phone");
    });
    std::thread c([&] {
      start();
      tool = answer_question(server, {.slug = slug, .answer = "Red"});
    });
    a.join();
    b.join();
    c.join();
    const bool tool_ok = !is_error(*tool);
    ASSERT_EQ(int(bool(*window)) + int(bool(*phone)) + int(tool_ok), 1) << "round " << round << ": " << text(*tool);
    const auto fm = front_matter(card);
    const auto receipt = services::answer_receipt_for(vault, slug);
    if (tool_ok) {
      EXPECT_EQ(key(fm, "answer"), "Red");
      EXPECT_EQ(key(fm, "answered_by"), "claude");
      EXPECT_FALSE(receipt);
    } else {
      const std::string words = *window ? "Blue" : "Green";
      EXPECT_EQ(key(fm, "answer"), words);
      ASSERT_TRUE(receipt);
      EXPECT_EQ(receipt->answer, words);
    }
  }
}

// Puts `text` in place of `card` as a sync tool or a checkout does: a new
// file renamed over it.
void put_back(const fs::path& card, const std::string& text) {
  const fs::path copy = card.string() + ".copy";
  std::ofstream(copy, std::ios::binary) << text;
  fs::rename(copy, card);
}

// An older copy of a card the person answered, put back over it (renamed,
// rewritten in place with another creation time, through a hard link):
// every writer is refused in words that say the person answered, and the
// daemon's pass writes their answer back from the receipt.
TEST_F(QuestionTools, AnOlderCopyPutBackTakesNoSecondAnswerAndGetsThePersonsBack) {
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  const fs::path card = written(ask({.question = "Is the Blue account yours?"}));
  const std::string slug = card.stem().string();
  const std::string open = read(card);
  const auto first = services::record_persons_answer(vault, card, "Yes, mine", "app");
  ASSERT_TRUE(first) << first.error().display();
  const std::string asked_at = key(front_matter(card), "asked_at");
  const fs::path linked = dir / "linked.md";
  const std::vector<std::pair<std::string, std::function<void()>>> put_backs = {
      {"renamed back", [&] { put_back(card, open); }},
      {"rewritten with another creation time",
       [&] {
         put_back(card, *decisions::set_frontmatter_fields(open, {{"asked_at", "2030-01-01T00:00:00Z"}}));
       }},
      {"through a hard link",
       [&] {
         fs::remove(linked);
         fs::create_hard_link(card, linked);
         std::ofstream(linked, std::ios::binary | std::ios::trunc) << open;
       }},
  };
  for (const auto& [name, put] : put_backs) {
    SCOPED_TRACE(name);
    put();
    EXPECT_EQ(key(front_matter(card), "status"), "open");
    const auto second = services::record_persons_answer(vault, card, "No, the business's", "app");
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().display().find(services::kAnsweredByPersonRefusal), std::string::npos)
        << second.error().display();
    EXPECT_EQ(text(answer_question(server, {.slug = slug, .answer = "No"})),
              "Question " + slug + " was answered by the person; their answer stands, so it was not answered again");
    EXPECT_TRUE(is_error(dismiss_question(server, {.slug = slug})));
    const auto dismissed = services::dismiss_for_person(vault, card, std::nullopt, "2030-01-02T00:00:00Z");
    ASSERT_FALSE(dismissed);
    EXPECT_NE(dismissed.error().display().find(services::kAnsweredByPersonRefusal), std::string::npos);
    EXPECT_EQ(services::answer_receipt_for(vault, slug)->id, first->id) << "the first receipt stands";

    EXPECT_TRUE(services::restore_settled_card(vault, card));
    const auto fm = front_matter(card);
    EXPECT_EQ(key(fm, "status"), "answered");
    EXPECT_EQ(key(fm, "answer"), "Yes, mine");
    EXPECT_EQ(key(fm, "asked_at"), asked_at);
    EXPECT_TRUE(services::answer_was_the_persons(vault, read(card)));
    EXPECT_FALSE(services::restore_settled_card(vault, card)) << "written back once";
  }
  // A new card the tool asks under the same slug at another time is a new
  // question: nothing goes back into it.
  services::note_card_asked(vault, slug, "2031-01-01T00:00:00Z");
  put_back(card, *decisions::set_frontmatter_fields(open, {{"asked_at", "2031-01-01T00:00:00Z"}}));
  EXPECT_FALSE(services::restore_settled_card(vault, card));
  EXPECT_FALSE(is_error(answer_question(server, {.slug = slug, .answer = "No"})));
}

// Three writers race for one card while a round puts the open copy back
// over it: exactly one is told ok, and once the daemon's pass has been, the
// card (and the receipt, for the person's answer) shows what that one said.
TEST_F(QuestionTools, RacingWritersWithTheOpenCopyPutBackTakeExactlyOne) {
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  for (int round = 0; round < 60; ++round) {
    const fs::path card = written(ask({.question = "Which account is it, round " + std::to_string(round) + "?"}));
    const std::string slug = card.stem().string();
    const std::string open = read(card);
    std::optional<Result<services::AnswerReceipt>> window;
    std::optional<Result<void>> page;
    std::optional<ToolAnswer> tool;
    std::atomic<int> ready = 0;
    const auto start = [&] {
      ++ready;
      while (ready.load() < 4) std::this_thread::yield();
    };
    std::thread a([&] {
      start();
      window = services::record_persons_answer(vault, card, "Blue", "app");
    });
    std::thread b([&] {
      start();
      page = services::dismiss_for_person(vault, card, "not mine to say", "2030-01-02T00:00:00Z");
    });
    std::thread c([&] {
      start();
      tool = round % 2 ? answer_question(server, {.slug = slug, .answer = "Red"})
                       : dismiss_question(server, {.slug = slug, .reason = "stale"});
    });
    std::thread d([&] {
      start();
      for (int i = 0; i < 3; ++i) {
        std::this_thread::yield();
        put_back(card, open);
      }
    });
    a.join();
    b.join();
    c.join();
    d.join();
    const bool tool_ok = !is_error(*tool);
    ASSERT_EQ(int(bool(*window)) + int(bool(*page)) + int(tool_ok), 1) << "round " << round << ": " << text(*tool);
    (void)services::restore_settled_card(vault, card);
    const auto fm = front_matter(card);
    const auto receipt = services::answer_receipt_for(vault, slug);
    if (*window) {
      EXPECT_EQ(key(fm, "answer"), "Blue") << round;
      ASSERT_TRUE(receipt);
      EXPECT_EQ(receipt->id, (*window)->id);
      EXPECT_TRUE(services::answer_was_the_persons(vault, read(card)));
    } else {
      EXPECT_FALSE(receipt) << round;
    }
    if (*page) {
      EXPECT_EQ(key(fm, "status"), "dismissed") << round;
      EXPECT_EQ(key(fm, "dismissed_by"), "user") << round;
    }
    if (tool_ok) {
      EXPECT_EQ(key(fm, "status"), round % 2 ? "answered" : "dismissed") << round;
      if (round % 2) {
        EXPECT_EQ(key(fm, "answered_by"), "claude") << round;
      }
    }
  }
}

// The person's dismissal against the agents' dismissal: one is told ok, the
// other who dismissed it (the agent's reason quoted, cut to one line).
TEST_F(QuestionTools, ThePersonsDismissalAndTheAgentsTakeOneAndSayWho) {
  env.set("XDG_CONFIG_HOME", (dir / "config").string());
  int persons = 0;
  for (int round = 0; round < 100; ++round) {
    const fs::path card = written(ask({.question = "Keep the receipt, round " + std::to_string(round) + "?"}));
    const std::string slug = card.stem().string();
    std::optional<Result<void>> window;
    std::optional<ToolAnswer> tool;
    std::atomic<int> ready = 0;
    const auto start = [&] {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread a([&] {
      start();
      window = services::dismiss_for_person(vault, card, std::nullopt, "2030-01-02T00:00:00Z");
    });
    std::thread b([&] {
      start();
      tool = dismiss_question(server, {.slug = slug, .reason = "  Asked elsewhere\nand more  "});
    });
    a.join();
    b.join();
    const bool tool_ok = !is_error(*tool);
    ASSERT_NE(bool(*window), tool_ok) << "round " << round << ": " << text(*tool);
    const auto fm = front_matter(card);
    EXPECT_EQ(key(fm, "status"), "dismissed");
    if (*window) {
      ++persons;
      EXPECT_EQ(key(fm, "dismissed_by"), "user");
      EXPECT_EQ(text(*tool), "Question " + slug +
                                 " was set aside by the person; their decision stands, so it was not dismissed again");
    } else {
      const std::string why = window->error().display();
      EXPECT_NE(why.find(services::kDismissedByOtherRefusal), std::string::npos) << why;
      EXPECT_EQ(services::reason_in_refusal(why), "Asked elsewhere") << why;
      EXPECT_NE(key(fm, "dismissed_by"), "user");
    }
  }
  std::printf("the person's dismissal came first in %d of 100 rounds\n", persons);
}

// A round's file that claims another card's slug is indexed under it, but
// an answer by slug goes to the card named by that slug.
TEST_F(QuestionTools, AnAnswerBySlugGoesToTheFileOfThatNameNotToOneClaimingIt) {
  const std::string slug = "round-permission-0123456789";
  const std::string card_text = "---\nentity_type: question\nslug: " + slug +
                                "\nquestion: \"Allow it?\"\nstatus: open\nasked_at: 2025-03-01T08:00:00Z\n---\n";
  fs::create_directories(questions());
  const fs::path real = questions() / (slug + ".md");
  const fs::path impostor = questions() / "a-tidy-inbox.md";
  std::ofstream(real) << card_text;
  std::ofstream(impostor) << card_text;
  auto index = index::open_registry_index_at(vault / "Registry", server.index_path);
  ASSERT_TRUE(index);
  ASSERT_TRUE(index::upsert_entity(**index, impostor));
  ASSERT_FALSE(is_error(answer_question(server, {.slug = slug, .answer = "Allow"})));
  EXPECT_EQ(key(front_matter(real), "status"), "answered");
  EXPECT_EQ(key(front_matter(impostor), "status"), "open");
}

// A draft of copy is put before the person only with its brief complete and
// the person's own words proven; the card then says it is copy.
TEST_F(QuestionTools, CopyForReviewNeedsItsBriefAndThePersonsWords) {
  auto put = [&](const std::string& rel, const std::string& text) {
    fs::create_directories((vault / rel).parent_path());
    std::ofstream(vault / rel) << text;
  };
  fs::create_directories(questions());
  std::ofstream(questions() / "q-mine.md") << "---\nentity_type: question\nslug: q-mine\nquestion: \"Your words?\"\n"
                                              "status: answered\nanswered_by: user\n---\n";
  std::ofstream(questions() / "q-self.md") << "---\nentity_type: question\nslug: q-self\nquestion: \"Mine?\"\n"
                                              "status: answered\nanswered_by: claude\n---\n";
  const std::string brief =
      "craft: [growth-marketing-craft §1 positioning]\nbrief:\n  reader: a cafe owner in the north, on her phone\n"
      "  awareness: problem-aware\nhooks_tried: 12\nreader_test: a cafe owner stops at the price and reads on\n";
  const std::string drafts = "Notes/lurewell/maps/rovu/drafts/";
  put(drafts + "bare.md", "# Spring post\n");
  put(drafts + "self.md", "---\nfrom_the_person: [q-self]\n" + brief + "---\nText\n");
  put(drafts + "gone.md", "---\nfrom_the_person: [\"file:Notes/gone.md\"]\n" + brief + "---\nText\n");
  put(drafts + "thin.md",
      "---\nfrom_the_person: [q-mine]\ncraft: [content-studio copy §3]\nbrief:\n  reader: a cafe owner\n"
      "  awareness: aware\nhooks_tried: [one, two, three]\nreader_test: stops at price\n---\nText\n");
  put(drafts + "good.md", "---\nfrom_the_person:\n  - q-mine\n  - said:Ann 2026-03-01\n" + brief + "---\nText\n");
  put(drafts + "batch-week-1.md", "# no brief at all\n");
  put("Media/studios/app/screens/page.md", "# no brief at all\n");
  fs::create_directories(vault / "Notes/x");
  put("Notes/lurewell/studios/app/CHARTER.md", "---\nname: app\nmakes: Software\n---\n# App\n");

  const std::string head =
      "Not asked: this card offers copy for review, and copy is assumed bad until the person shaped it.\n- ";
  struct Case {
    std::string review, starts, holds;
  };
  const Case refused[] = {
      {drafts + "bare.md", head + "the piece has no `from_the_person:`", "\n- no `awareness:` in the `brief:` block"},
      {drafts + "thin.md", head + "`awareness: aware` is not a stage",
       "\n- `hooks_tried:` says 3: write at least 5 hooks"},
      {drafts + "self.md", "Not asked: `from_the_person: q-self` is not a card the person answered (in ", ""},
      {drafts + "gone.md", "Not asked: `from_the_person: file:Notes/gone.md` does not exist (", ""},
      // A path through ".." is judged by the draft it leads to.
      {"Notes/x/../" + drafts.substr(6) + "bare.md", head + "the piece has no `from_the_person:`", "no `reader_test:`"},
  };
  for (const Case& c : refused) {
    ToolAnswer answer = ask({.question = "Does this post work?", .review = c.review});
    EXPECT_TRUE(is_error(answer)) << c.review;
    EXPECT_TRUE(text(answer).starts_with(c.starts)) << text(answer);
    EXPECT_NE(text(answer).find(c.holds), std::string::npos) << text(answer);
  }

  struct Accepted {
    std::string review, question;
    std::optional<std::string> copy;
  };
  const Accepted accepted[] = {
      {drafts + "good.md", "Shall the spring post go out?", "true"},
      {drafts + "batch-week-1.md", "Which of this week's batch?", std::nullopt},
      {"Media/studios/app/screens/page.md", "Are the new screens clear?", std::nullopt},
  };
  for (const Accepted& a : accepted) {
    ToolAnswer answer = ask({.question = a.question, .review = a.review});
    ASSERT_FALSE(is_error(answer)) << a.review << ": " << text(answer);
    EXPECT_EQ(decisions::frontmatter_field(read(written(answer)), "copy"), a.copy) << a.review;
  }
}

TEST_F(QuestionTools, AWorkstreamsCardTakesTheBooksOfItsArea) {
  fs::create_directories(vault / "Notes/tallyfern/workstreams/timesheet");
  std::ofstream(vault / "Notes/tallyfern/areas.md") << "# Areas\n## Contracts: Client A\n- set: `Corvel Works`\n"
                                                       "## Garden\nruns: lurewell\n";
  std::ofstream(vault / "Notes/tallyfern/workstreams/timesheet/CHARTER.md") << "---\narea: contracts-client-a\n---\n";
  fs::create_directories(vault / "Notes/tallyfern/workstreams/garden");
  std::ofstream(vault / "Notes/tallyfern/workstreams/garden/CHARTER.md") << "---\narea: garden\n---\n";
  struct Case {
    std::string question, workstream;
    std::optional<std::string> books;
    std::string written;
  };
  const Case cases[] = {
      {"Send the March timesheet?", " timesheet ", std::nullopt, "corvel-works"},
      {"Send the April timesheet?", "timesheet", "  ", "corvel-works"},
      {"Send the May timesheet?", "timesheet", "maple", "maple"},
      {"Water the roses today?", "garden", std::nullopt, "<absent>"},
  };
  for (const Case& c : cases) {
    ToolAnswer answer = ask({.question = c.question, .books = c.books, .workstream = c.workstream});
    ASSERT_FALSE(is_error(answer)) << text(answer);
    const auto fm = front_matter(written(answer));
    EXPECT_EQ(key(fm, "books"), c.written) << c.question;
    EXPECT_EQ(key(fm, "workstream"), std::string(base::trim(c.workstream))) << c.question;
  }
}

TEST_F(QuestionTools, AStrategyCardIsStrategysLastReply) {
  for (const char* studio : {"strategy", "content"}) {
    fs::create_directories(vault / "Notes/lurewell/studios" / studio);
    std::ofstream(vault / "Notes/lurewell/studios" / studio / "CHARTER.md") << "---\nname: x\n---\n# X\n";
  }
  ToolAnswer content = ask({.question = "Which photo leads the post?", .studio = "content"});
  ASSERT_FALSE(is_error(content)) << text(content);
  EXPECT_FALSE(fs::exists(vault / "Notes/lurewell/studios/content/last-reply.md"));
  ToolAnswer strategy = ask({.question = "Hold the price until June?", .studio = "strategy"});
  ASSERT_FALSE(is_error(strategy)) << text(strategy);
  const fs::path card = written(strategy);
  EXPECT_EQ(read(vault / "Notes/lurewell/studios/strategy/last-reply.md"),
            "---\nrecord: last-reply\nat: " + key(front_matter(card), "asked_at") + "\ncard: " + card.stem().string() +
                "\n---\nHold the price until June?\n");
}

TEST_F(QuestionTools, DismissingWithoutReasonOnlyChangesTheStatus) {
  const fs::path card = written(ask({.question = "Keep the old receipt?"}));
  const std::string before = read(card);
  ASSERT_FALSE(is_error(dismiss_question(server, {.slug = card.stem().string()})));
  std::string expected = before;
  expected.replace(expected.find("status: open"), 12, "status: dismissed");
  EXPECT_EQ(read(card), expected);
  ASSERT_FALSE(is_error(dismiss_question(server, {.slug = card.stem().string(), .reason = "Asked elsewhere"})));
  EXPECT_TRUE(read(card).ends_with("\n\nAsked elsewhere\n"));
}

TEST_F(QuestionTools, AQuestionsFolderLinkedOutOfTheVaultGetsNoCard) {
  fs::create_directories(dir / "outside");
  fs::create_directories(questions().parent_path());
  fs::create_directory_symlink(dir / "outside", questions());
  ToolAnswer refused = ask({.question = "Which bank holds the savings?"});
  EXPECT_EQ(text(refused), "error -32603: Refusing to change " + questions().string() + ": it leads to " +
                               (dir / "outside").string() + ", outside the vault");
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

// The tool's answer is reported only when the card reads as answered: a card
// whose quote never closes is refused by name and line and left as it was,
// a quote that closes on a later line takes the answer.
TEST_F(QuestionTools, AnAnswerACardCannotTakeIsRefusedWithItsLine) {
  fs::create_directories(questions());
  const fs::path broken = questions() / "blue-account.md";
  const std::string broken_text =
      "---\nentity_type: question\nslug: blue-account\nquestion: \"Is the Blue account yours?\nstatus: open\n---\n";
  std::ofstream(broken) << broken_text;
  for (const bool dismiss : {false, true}) {
    ToolAnswer refused = dismiss ? dismiss_question(server, {.slug = "blue-account"})
                                 : answer_question(server, {.slug = "blue-account", .answer = "Yes"});
    EXPECT_EQ(text(refused), "error -32603: question file " + broken.string() + " cannot be marked " +
                                 (dismiss ? "dismissed" : "answered") +
                                 ", so it was not written: line 4: its quoted value never closes");
    EXPECT_EQ(read(broken), broken_text);
  }

  const fs::path closed = questions() / "blue-closed.md";
  std::ofstream(closed) << "---\nentity_type: question\nslug: blue-closed\nquestion: \"Is the Blue\n  account "
                           "yours?\"\nstatus: open\n---\n";
  ToolAnswer answered = answer_question(server, {.slug = "blue-closed", .answer = "Yes"});
  ASSERT_FALSE(is_error(answered)) << text(answered);
  EXPECT_EQ(key(front_matter(closed), "status"), "answered");
  EXPECT_EQ(key(front_matter(closed), "answer"), "Yes");
  EXPECT_EQ(key(front_matter(closed), "question"), "Is the Blue account yours?");
}

}  // namespace
}  // namespace qm::mcp::handlers
