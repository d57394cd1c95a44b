#include "core/models/round_bodies.h"

#include <gtest/gtest.h>

#include "core/models/life_records.h"
#include "core/models/record_tables.h"

namespace qm::models {
namespace {

using testing::malformed;
using testing::read_ok;
using testing::refusal;

TEST(RoundBodies, DreamerTrigger) {
  EXPECT_EQ(read_ok<DreamerTriggerBody>("{}"), DreamerTriggerBody{});
  EXPECT_EQ(read_ok<DreamerTriggerBody>("[]"), DreamerTriggerBody{});
  DreamerTriggerBody want;
  want.cadence = "growth-round";
  want.note = "Look at the new leads";
  EXPECT_EQ(read_ok<DreamerTriggerBody>(R"(["growth-round",null,null,null,"Look at the new leads"])"), want);
  want = DreamerTriggerBody{};
  want.cadence = "growth-round";
  want.map = "market";
  EXPECT_EQ(read_ok<DreamerTriggerBody>(R"({"cadence":"growth-round","map":"market"})"), want);
  EXPECT_EQ(read_ok<DreamerTriggerBody>(R"({"selected_era":null,"from_queue":true})").from_queue, true);

  auto era = read_ok<DreamerTriggerBody>(
      R"({"selected_era":{"slug":"berlin","name":"Berlin","date_start":"2019-01","date_end":"2021-06",)"
      R"("photo_count":9,"top_people":["Ana"]}})");
  ASSERT_TRUE(era.selected_era);
  EXPECT_EQ(*era.selected_era, (EraRef{"berlin", "Berlin", "2019-01", "2021-06", {}, {"Ana"}}));

  EXPECT_EQ(refusal<DreamerTriggerBody>(R"({"from_queue":"yes"})"),
            "from_queue: invalid type: string \"yes\", expected a boolean at line 1 column 19");
  EXPECT_EQ(refusal<DreamerTriggerBody>(R"({"after_captions":null})"),
            "after_captions: invalid type: null, expected a boolean at line 1 column 22");
  EXPECT_EQ(refusal<DreamerTriggerBody>(R"({"selected_era":{}})"),
            "selected_era: missing field `slug` at line 1 column 18");
  EXPECT_EQ(refusal<DreamerTriggerBody>(R"({"selected_era":{"slug":"s","name":"n","date_start":"a"}})"),
            "selected_era: missing field `date_end` at line 1 column 56");
  EXPECT_EQ(refusal<DreamerTriggerBody>(R"({"selected_era":"berlin"})"),
            "selected_era: invalid type: string \"berlin\", expected struct EraRef at line 1 column 24");
  EXPECT_EQ(refusal<DreamerTriggerBody>(
                R"({"selected_era":{"slug":"s","name":"n","date_start":"a","date_end":"b","top_places":[1]}})"),
            "selected_era.top_places[0]: invalid type: integer `1`, expected a string at line 1 column 86");
  EXPECT_EQ(refusal<DreamerTriggerBody>(R"({"note":"a","note":"b"})"), "duplicate field `note` at line 1 column 18");
  EXPECT_EQ(malformed<DreamerTriggerBody>(R"([null,null,null,null,null,null,null,false,false,1])"),
            "trailing characters at line 1 column 49");
  EXPECT_EQ(refusal<EraRef>(R"(["s","n","a"])"),
            "invalid length 3, expected struct EraRef with 6 elements at line 1 column 13");
}

TEST(RoundBodies, MessagesSessionsStudiosAreas) {
  EXPECT_EQ(read_ok<DreamerMessageBody>(R"({"text":"hi"})"), (DreamerMessageBody{"hi", {}, {}}));
  EXPECT_EQ(read_ok<DreamerMessageBody>(R"(["hi"])"), (DreamerMessageBody{"hi", {}, {}}));
  EXPECT_EQ(refusal<DreamerMessageBody>(R"({"cadence":"monthly"})"), "missing field `text` at line 1 column 21");
  EXPECT_EQ(refusal<DreamerMessageBody>("[]"),
            "invalid length 0, expected struct DreamerMessageBody with 3 elements at line 1 column 2");
  EXPECT_EQ(refusal<DreamerMessageBody>(R"({"text":null})"),
            "text: invalid type: null, expected a string at line 1 column 12");

  EXPECT_EQ(read_ok<StudiosMessageBody>(R"({"studio":"launch","text":"t","from":"  "})"),
            (StudiosMessageBody{"launch", "t", {}, "  "}));
  EXPECT_EQ(refusal<StudiosMessageBody>(R"({"text":"t"})"), "missing field `studio` at line 1 column 12");
  EXPECT_EQ(refusal<StudiosMessageBody>(R"(["launch"])"),
            "invalid length 1, expected struct StudiosMessageBody with 4 elements at line 1 column 10");

  EXPECT_EQ(read_ok<AreaRunBody>(R"({"area":"Health","workstreams":[1,2]})").area, "Health");
  EXPECT_EQ(refusal<AreaRunBody>("[]"),
            "invalid length 0, expected struct AreaRunBody with 1 element at line 1 column 2");
  EXPECT_EQ(refusal<DreamerKillBody>(R"({"name":"a","name":"b"})"), "duplicate field `name` at line 1 column 18");
  EXPECT_EQ(refusal<DreamerKillBody>("[]"),
            "invalid length 0, expected struct DreamerKillBody with 1 element at line 1 column 2");
  EXPECT_EQ(read_ok<RoundPermissionRemoveBody>(R"({"card":"no-such-card"})").card, "no-such-card");
  EXPECT_EQ(refusal<RoundPermissionRemoveBody>("[]"),
            "invalid length 0, expected struct RoundPermissionRemoveBody with 1 element at line 1 column 2");
  EXPECT_EQ(read_ok<ShapeBody>(R"({"id":"seed-1"})").id, "seed-1");
  EXPECT_EQ(refusal<ShapeBody>("[]"), "invalid length 0, expected struct ShapeBody with 1 element at line 1 column 2");

  EXPECT_EQ(read_ok<OwnSessionBody>("{}"), OwnSessionBody{});
  EXPECT_EQ(read_ok<OwnSessionBody>("[]"), OwnSessionBody{});
  EXPECT_EQ(refusal<OwnSessionBody>(R"({"note":5})"),
            "note: invalid type: integer `5`, expected a string at line 1 column 9");
  EXPECT_EQ(refusal<OwnSessionBody>(R"({"note":"a","note":"b"})"), "duplicate field `note` at line 1 column 18");

  EXPECT_EQ(read_ok<AddWorkspaceBody>(R"({"project":"p","name":"n"})"), (AddWorkspaceBody{"p", "n", {}, false}));
  EXPECT_EQ(read_ok<AddWorkspaceBody>(R"(["p","n"])"), (AddWorkspaceBody{"p", "n", {}, false}));
  EXPECT_EQ(refusal<AddWorkspaceBody>(R"({"project":"p"})"), "missing field `name` at line 1 column 15");
  EXPECT_EQ(refusal<AddWorkspaceBody>(R"(["p"])"),
            "invalid length 1, expected struct AddWorkspaceBody with 4 elements at line 1 column 5");
}

TEST(LifeRecords, BodiesAndWords) {
  EXPECT_EQ(read_ok<SayBody>(R"({"slug":"ana","who":"friend"})"), (SayBody{"ana", RelationKind::friend_, ""}));
  EXPECT_EQ(read_ok<SayBody>(R"(["ana","close"])"), (SayBody{"ana", RelationKind::close, ""}));
  EXPECT_EQ(read_ok<SayBody>(R"({"slug":"ana","who":{"neighbour":null},"words":"next door"})"),
            (SayBody{"ana", RelationKind::neighbour, "next door"}));
  EXPECT_EQ(refusal<SayBody>(R"({"slug":"ana","who":"Family"})"),
            "who: unknown variant `Family`, expected one of `family`, `close`, `friend`, `colleague`, `neighbour`, "
            "`acquaintance` at line 1 column 28");
  EXPECT_EQ(refusal<SayBody>(R"({"slug":"ana"})"), "missing field `who` at line 1 column 14");
  EXPECT_EQ(refusal<SayBody>(R"({"who":"close"})"), "missing field `slug` at line 1 column 15");
  EXPECT_EQ(refusal<SayBody>("{}"), "missing field `slug` at line 1 column 2");
  EXPECT_EQ(refusal<SayBody>(R"(["ana"])"),
            "invalid length 1, expected struct SayBody with 3 elements at line 1 column 7");

  EXPECT_EQ(read_ok<ClueBody>(R"({"period":"era-berlin","text":"   "})"), (ClueBody{"era-berlin", "   "}));
  EXPECT_EQ(refusal<ClueBody>(R"(["2024"])"),
            "invalid length 1, expected struct ClueBody with 2 elements at line 1 column 8");
  EXPECT_EQ(read_ok<MonthEdit>(R"({"body":""})").body, "");
  EXPECT_EQ(refusal<MonthEdit>(R"({"body":null})"), "body: invalid type: null, expected a string at line 1 column 12");
  EXPECT_EQ(refusal<MonthEdit>(R"({"body":3})"),
            "body: invalid type: integer `3`, expected a string at line 1 column 9");
  EXPECT_EQ(refusal<MonthEdit>("[]"), "invalid length 0, expected struct MonthEdit with 1 element at line 1 column 2");
  EXPECT_EQ(read_ok<KeepBody>(R"({"set":"s","film":"f"})"), (KeepBody{"s", "f"}));
  EXPECT_EQ(refusal<KeepBody>(R"(["s"])"),
            "invalid length 1, expected struct KeepBody with 2 elements at line 1 column 5");
  EXPECT_EQ(read_ok<Setting>(R"({"on":false})").on, false);
  EXPECT_EQ(refusal<Setting>("{}"), "missing field `on` at line 1 column 2");
  EXPECT_EQ(refusal<Setting>(R"({"on":1})"), "on: invalid type: integer `1`, expected a boolean at line 1 column 7");
  EXPECT_EQ(refusal<Setting>(R"({"on":"true"})"),
            "on: invalid type: string \"true\", expected a boolean at line 1 column 12");
  EXPECT_EQ(refusal<Setting>("[]"), "invalid length 0, expected struct Setting with 1 element at line 1 column 2");

  // Written records: era candidates (as a reply value, keys in byte order) and
  // the piece kinds.
  EraCandidate era{"berlin", "Berlin", "2019-01", "2021-06", 12, {"Kreuzberg"}, {}};
  EXPECT_EQ(codec::to_json_text(era),
            R"({"slug":"berlin","name":"Berlin","date_start":"2019-01","date_end":"2021-06","photo_count":12,)"
            R"("top_places":["Kreuzberg"],"top_people":[]})");
  EXPECT_EQ(json::to_text(codec::to_json_value(era)),
            R"({"date_end":"2021-06","date_start":"2019-01","name":"Berlin","photo_count":12,"slug":"berlin",)"
            R"("top_people":[],"top_places":["Kreuzberg"]})");
  std::string words;
  for (PieceKind k : {PieceKind::life, PieceKind::era, PieceKind::decade, PieceKind::year, PieceKind::rolling,
                      PieceKind::quarter, PieceKind::month, PieceKind::week, PieceKind::day, PieceKind::span}) {
    words += codec::to_json_text(k);
  }
  EXPECT_EQ(words, R"("life""era""decade""year""rolling""quarter""month""week""day""span")");
}

}  // namespace
}  // namespace qm::models
