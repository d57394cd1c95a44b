#include "core/models/bookkeeping_bodies.h"

#include <gtest/gtest.h>

#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::read_ok;
using testing::refusal;

TEST(BookkeepingBodies, PeriodClose) {
  EXPECT_EQ(read_ok<RunCloseBody>(R"({"period":"2026-05"})"), (RunCloseBody{"2026-05", {}, {}}));
  EXPECT_EQ(read_ok<RunCloseBody>(R"({"period":"2026-05","note":null,"books":"  "})"),
            (RunCloseBody{"2026-05", {}, "  "}));
  EXPECT_EQ(read_ok<RunCloseBody>(R"(["2026-05"])"), (RunCloseBody{"2026-05", {}, {}}));
  EXPECT_EQ(refusal<RunCloseBody>("[]"),
            "invalid length 0, expected struct RunCloseBody with 3 elements at line 1 column 2");
  EXPECT_EQ(refusal<RunCloseBody>(R"({"period":202605})"),
            "period: invalid type: integer `202605`, expected a string at line 1 column 16");
  EXPECT_EQ(refusal<RunCloseBody>(R"({"period":"a","x":[{}],"period":"b"})"),
            "duplicate field `period` at line 1 column 31");
  EXPECT_EQ(refusal<RunCloseBody>(R"({"period":"a","books":"x","books":null})"),
            "duplicate field `books` at line 1 column 33");

  EXPECT_EQ(read_ok<RunStatusBody>(R"(["2026-05","sent"])"), (RunStatusBody{"2026-05", "sent", {}, {}}));
  EXPECT_EQ(refusal<RunStatusBody>(R"(["2026-05"])"),
            "invalid length 1, expected struct RunStatusBody with 4 elements at line 1 column 11");
  EXPECT_EQ(refusal<RunStatusBody>(R"({"period":"p","status":null})"),
            "status: invalid type: null, expected a string at line 1 column 27");

  EXPECT_EQ(read_ok<MaterialStatusBody>(R"({"period":"p","line_key":"","status":"done"})"),
            (MaterialStatusBody{"p", "", "done", {}}));
  EXPECT_EQ(refusal<MaterialStatusBody>(R"({"period":"p","status":"done"})"),
            "missing field `line_key` at line 1 column 30");
  EXPECT_EQ(refusal<MaterialStatusBody>(R"(["p","k"])"),
            "invalid length 2, expected struct MaterialStatusBody with 4 elements at line 1 column 9");

  EXPECT_EQ(read_ok<CorrespondenceBody>(R"({"period":"p","kind":"","text":"Sent the receipts"})"),
            (CorrespondenceBody{"p", "", "Sent the receipts", {}}));
  EXPECT_EQ(refusal<CorrespondenceBody>(R"({"period":"p","kind":"k"})"), "missing field `text` at line 1 column 25");
  EXPECT_EQ(refusal<CorrespondenceBody>(R"(["p","k"])"),
            "invalid length 2, expected struct CorrespondenceBody with 4 elements at line 1 column 9");
}

TEST(BookkeepingBodies, FavourAsksWithNestedFacts) {
  EXPECT_EQ(read_ok<FavourAskBody>(R"({"period":"2026-05"})"), (FavourAskBody{"2026-05", Facts{}, false, false}));
  Facts facts;
  facts.transactions = 40;
  EXPECT_EQ(read_ok<FavourAskBody>(R"({"period":"p","facts":{"transactions":40}})").facts, facts);
  facts = Facts{};
  facts.questions_asked = -3;
  facts.used_the_phone = false;
  EXPECT_EQ(read_ok<FavourAskBody>(
                R"({"period":"p","facts":{"days":null,"questions_asked":-3,"used_the_phone":false,"other":{"a":[]}}})")
                .facts,
            facts);
  EXPECT_EQ(read_ok<FavourAskBody>(R"(["p",[12,1,2],true])"),
            (FavourAskBody{"p", Facts{12, 1, 2, 0, 0, 0, {}}, true, false}));
  EXPECT_EQ(read_ok<FavourAskBody>(R"(["p",[]])").facts, Facts{});

  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","facts":null})"),
            "facts: invalid type: null, expected struct Facts at line 1 column 26");
  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","facts":{"questions_asked":2.5}})"),
            "facts.questions_asked: invalid type: floating point `2.5`, expected i64 at line 1 column 44");
  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","facts":{"questions_asked":null}})"),
            "facts.questions_asked: invalid type: null, expected i64 at line 1 column 45");
  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","facts":{"days":1,"days":2}})"),
            "facts: duplicate field `days` at line 1 column 38");
  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","facts":{"transactions":9223372036854775808}})"),
            "facts.transactions: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 57");
  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","paying":"no"})"),
            "paying: invalid type: string \"no\", expected a boolean at line 1 column 27");
  EXPECT_EQ(refusal<FavourAskBody>(R"({"period":"p","force":1})"),
            "force: invalid type: integer `1`, expected a boolean at line 1 column 23");
  EXPECT_EQ(refusal<FavourAskBody>("[]"),
            "invalid length 0, expected struct FavourAskBody with 4 elements at line 1 column 2");

  // The daemon writes the figures into the asks ledger under the same keys.
  Facts written{4, 1, 30, 2, 0, 1, true};
  std::string text = codec::to_json_text(written);
  EXPECT_EQ(text, R"({"days":4,"questions_asked":1,"transactions":30,"found_in_photos":2,"missing_evidence":0,)"
                  R"("dropped_candidates":1,"used_the_phone":true})");
  EXPECT_EQ(read_ok<Facts>(text), written);
  EXPECT_EQ(codec::to_json_text(Facts{}),
            R"({"days":null,"questions_asked":0,"transactions":0,"found_in_photos":0,"missing_evidence":0,)"
            R"("dropped_candidates":0,"used_the_phone":null})");

  EXPECT_EQ(read_ok<AskOutcomeBody>(R"({"period":"p","outcome":"  "})"), (AskOutcomeBody{"p", "  "}));
  EXPECT_EQ(refusal<AskOutcomeBody>(R"(["p"])"),
            "invalid length 1, expected struct AskOutcomeBody with 2 elements at line 1 column 5");
  EXPECT_EQ(read_ok<AsksSilenceBody>(R"({"silenced":true})"), (AsksSilenceBody{true, {}}));
  EXPECT_EQ(read_ok<AsksSilenceBody>(R"([false])"), (AsksSilenceBody{false, {}}));
  EXPECT_EQ(refusal<AsksSilenceBody>(R"({"silenced":"false"})"),
            "silenced: invalid type: string \"false\", expected a boolean at line 1 column 19");
  EXPECT_EQ(refusal<AsksSilenceBody>("[]"),
            "invalid length 0, expected struct AsksSilenceBody with 2 elements at line 1 column 2");
}

TEST(BookkeepingBodies, HelpListAndSets) {
  EXPECT_EQ(read_ok<HelpListSaveBody>("{}"), HelpListSaveBody{});
  EXPECT_EQ(read_ok<HelpListSaveBody>("[]"), HelpListSaveBody{});
  EXPECT_EQ(read_ok<HelpListSaveBody>(R"({"words":null})"), HelpListSaveBody{});
  EXPECT_EQ(read_ok<HelpListSaveBody>(R"({"lines":[{"text":"Cook","ticked":true},["Shop",false]],"words":"x"})"),
            (HelpListSaveBody{{{"Cook", true}, {"Shop", false}}, "x"}));
  EXPECT_EQ(refusal<HelpListSaveBody>(R"({"lines":[{"text":"a","ticked":true},{"text":"b"}]})"),
            "lines[1]: missing field `ticked` at line 1 column 49");
  EXPECT_EQ(refusal<HelpListSaveBody>(R"({"lines":[{"text":"a","ticked":"yes"}]})"),
            "lines[0].ticked: invalid type: string \"yes\", expected a boolean at line 1 column 36");
  EXPECT_EQ(refusal<HelpListSaveBody>(R"({"lines":[{"ticked":0}]})"),
            "lines[0].ticked: invalid type: integer `0`, expected a boolean at line 1 column 21");
  EXPECT_EQ(refusal<HelpListSaveBody>(R"({"lines":[["a"]]})"),
            "lines[0]: invalid length 1, expected struct EditLine with 2 elements at line 1 column 15");

  EXPECT_EQ(read_ok<AddSetBody>(R"({"name":"Shop","list":null})"), (AddSetBody{"Shop", {}}));
  EXPECT_EQ(read_ok<AddSetBody>(R"(["Shop"])"), (AddSetBody{"Shop", {}}));
  EXPECT_EQ(refusal<AddSetBody>("[]"),
            "invalid length 0, expected struct AddSetBody with 2 elements at line 1 column 2");
}

}  // namespace
}  // namespace qm::models
