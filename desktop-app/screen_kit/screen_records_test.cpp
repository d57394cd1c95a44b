#include "desktop-app/screen_kit/screen_records.h"

#include <gtest/gtest.h>

#include "codec/json_writer.h"
#include "desktop-app/testing/reply_corpus.h"

namespace qm::desktop {
namespace {

using decisions::PlanStep;
using decisions::StepKind;
using decisions::StepState;

std::vector<PlanStep> records_plan() {
  return {
      {"Send the letter",
       "Ada Books",
       StepKind::email,
       StepState::ready,
       std::nullopt,
       "The letter",
       {"Two receipts are blurred"}},
      {"Upload", "the portal", StepKind::upload, StepState::done, "Quarterly return", "Files", {"unused"}},
      {"Call", "Call the bank", StepKind::other, StepState::failed, std::nullopt, "It hung up", {}},
  };
}

PlanStepCard records_card_of(const std::vector<PlanStep>& steps, std::size_t index, bool sent, bool want_then) {
  return decisions::plan_step_view(steps, index, sent, want_then, decisions::locale_chain("en")).value();
}

TEST(PlanStepCards, AStepWaitingForAGoAheadComesTwice) {
  const auto steps = records_plan();
  const PlanStepCard card = records_card_of(steps, 0, false, true);
  EXPECT_EQ(card.eyebrow, "Fennick's plan · step 1 of 3 · Email Ada Books");
  EXPECT_EQ(card.title, "Email Ada Books");
  EXPECT_EQ(card.state_line, "needs your OK");
  EXPECT_TRUE(card.asking && card.ready && !card.busy && !card.go_ahead_sent);
  EXPECT_EQ(card.go_ahead_label, "Go ahead");
  EXPECT_EQ(card.notes_heading, "Worth a look before I go ahead");
  EXPECT_EQ(card.detail_label, "Show the details");
  EXPECT_EQ(card.then_line, "Then: step 2, upload to the portal · Quarterly return");
  EXPECT_EQ(card.go_ahead_request, "Go ahead: Send the letter · Ada Books");
  const PlanStepCard sent = records_card_of(steps, 0, true, true);
  EXPECT_EQ(sent.state_line, "on its way");
  EXPECT_TRUE(sent.busy && sent.ready && sent.go_ahead_sent && !sent.asking);
  EXPECT_EQ(sent.go_ahead_label, "Asked");
  const std::string text = json::to_text(to_json(card));
  EXPECT_TRUE(
      text.starts_with(R"({"asking":true,"body":"The letter","busy":false,"change_label":"Change something…",)"))
      << text;
  EXPECT_EQ(to_json(card).as_object().size(), 19u);
}

TEST(PlanStepCards, DoneFailedLastAndSingleSteps) {
  const auto steps = records_plan();
  const PlanStepCard done = records_card_of(steps, 1, false, true);
  EXPECT_EQ(done.title, "Quarterly return");
  EXPECT_EQ(done.notes_heading, std::nullopt);
  EXPECT_TRUE(done.notes.empty());
  EXPECT_EQ(done.detail_label, "What I uploaded");
  EXPECT_EQ(done.then_line, std::nullopt);
  const PlanStepCard failed = records_card_of(steps, 2, false, true);
  EXPECT_TRUE(failed.failed && failed.detail_open);
  EXPECT_EQ(failed.state_line, "didn't go through");
  EXPECT_EQ(failed.then_line, std::nullopt);
  EXPECT_EQ(failed.eyebrow, "Fennick's plan · step 3 of 3 · Call the bank");
  EXPECT_EQ(records_card_of(steps, 0, false, false).then_line, std::nullopt);
  std::vector<PlanStep> one = {{"Book", "the ledger", StepKind::book, StepState::none, std::nullopt, "", {}}};
  const PlanStepCard single = records_card_of(one, 0, false, true);
  EXPECT_EQ(single.eyebrow, "Fennick's plan · Book in the ledger");
  EXPECT_EQ(single.detail_label, std::nullopt);
  EXPECT_EQ(single.state_line, std::nullopt);
  EXPECT_EQ(json::to_text(*to_json(single).find("detail_label")), "null");
}

TEST(Checklists, MembersLeftOutWhenEmptyOrFalse) {
  Checklist list;
  list.question = "What should I keep an eye on?";
  list.rhythms = checklist_rhythms();
  list.things = {{"rent", "home", "monthly", "Rent", std::nullopt, std::nullopt, false},
                 {"tax", "money", "seasonal", "Tax return", "Due in January", "Tallyfern", true}};
  json::Value v = fakes::as_json(list);
  EXPECT_EQ(v.find("for_life"), nullptr);
  EXPECT_EQ(v.find("for_work"), nullptr);
  EXPECT_EQ(v.find("work"), nullptr);
  const auto& things = v.find("things")->as_array();
  EXPECT_EQ(things[0].find("ticked"), nullptr);
  EXPECT_TRUE(things[0].find("detail")->is_null());
  EXPECT_TRUE(things[0].find("app")->is_null());
  EXPECT_TRUE(things[1].find("ticked")->as_bool());
  EXPECT_EQ(v.find("rhythms")->as_array().size(), 6u);
  EXPECT_EQ(json::to_text(v.find("rhythms")->as_array()[3]),
            R"({"id":"as-it-comes","tag":"as it comes","title":"When it comes up"})");
  list.for_life = "For my life";
  list.for_work = "For my work";
  list.work.push_back(Checklist{});
  v = fakes::as_json(list);
  EXPECT_EQ(v.find("work")->as_array().size(), 1u);
  EXPECT_EQ(json::to_text(fakes::as_json(AskAbout{"Ask about this", "rent", "About rent: "})),
            R"({"label":"Ask about this","prefix":"About rent: ","subject":"rent"})");
}

}  // namespace
}  // namespace qm::desktop
