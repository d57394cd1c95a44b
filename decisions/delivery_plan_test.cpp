#include "decisions/delivery_plan.h"

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

const TextLocale kEnglish = locale_chain("en");

const std::string kPlan =
    "---\r\nperiod: 2026-03\r\n --- \r\n"
    "# Delivery\n"
    "ignored before the first step\n"
    "## Upload · Accountant portal · Ready\r\n"
    "\n"
    "> The portal wants the PDFs\n"
    ">  and the ledger.\n"
    "\n"
    "Attachments: NONE\n"
    "\n"
    "Three files.\n"
    "### Worth a look\n"
    "- the March receipt\n"
    "\n"
    "* the bank\n"
    "  statement, page 2\n"
    "not a note\n"
    "More details.\n"
    "## Email · anna@example.com · x · done\n"
    "attachments: two\n"
    "Sent it.\n"
    "## Book · Ledger · Sheet · later\n"
    "## Call the bank\n"
    "### Worth a look\n"
    "  indented before any note\n"
    "## \n";

TEST(ParseDeliveryPlan, HeadingsQuotesAttachmentsAndNotes) {
  const auto steps = parse_delivery_plan(kPlan);
  ASSERT_EQ(steps.size(), 5u);

  EXPECT_EQ(steps[0].verb, "Upload");
  EXPECT_EQ(steps[0].target, "Accountant portal");
  EXPECT_EQ(steps[0].kind, StepKind::upload);
  EXPECT_EQ(steps[0].state, StepState::ready);
  EXPECT_EQ(steps[0].why, "The portal wants the PDFs and the ledger.");
  EXPECT_FALSE(steps[0].attachments);
  EXPECT_EQ(steps[0].notes, (std::vector<std::string>{"the March receipt", "the bank statement, page 2"}));
  EXPECT_EQ(steps[0].details, "Three files.\nnot a note\nMore details.");

  EXPECT_EQ(steps[1].kind, StepKind::email);
  EXPECT_EQ(steps[1].target, "anna@example.com · x");
  EXPECT_EQ(steps[1].state, StepState::done);
  EXPECT_TRUE(steps[1].attachments);
  EXPECT_EQ(steps[1].details, "Sent it.");
  EXPECT_EQ(steps[1].why, std::nullopt);

  EXPECT_EQ(steps[2].target, "Ledger · Sheet");
  EXPECT_EQ(steps[2].state, StepState::none);
  EXPECT_EQ(steps[2].kind, StepKind::book);

  EXPECT_EQ(steps[3].verb, "Call the bank");
  EXPECT_EQ(steps[3].target, "Call the bank");
  EXPECT_EQ(steps[3].kind, StepKind::other);
  EXPECT_TRUE(steps[3].notes.empty());
  EXPECT_EQ(steps[3].details, "indented before any note");

  EXPECT_EQ(steps[4].verb, "");
  EXPECT_EQ(steps[4].target, "");

  const auto three = parse_delivery_plan("## Send · the bank · soon\n## Upload · x · y · DOING\n");
  ASSERT_EQ(three.size(), 2u);
  EXPECT_EQ(three[0].target, "the bank");
  EXPECT_EQ(three[0].state, StepState::none);
  EXPECT_EQ(three[0].kind, StepKind::other);
  EXPECT_EQ(three[1].state, StepState::doing);

  EXPECT_TRUE(parse_delivery_plan("no steps\n##\n").empty());
  EXPECT_TRUE(parse_delivery_plan("").empty());
  // A front matter that never closes is read as plan text.
  EXPECT_EQ(parse_delivery_plan("---\n## Upload · p · draft\n").size(), 1u);
}

TEST(PlanStepView, TheUploadCardBeforeAndAfterTheGoAhead) {
  const auto steps = parse_delivery_plan(kPlan);
  const auto before = plan_step_view(steps, 0, false, true, kEnglish);
  ASSERT_TRUE(before);
  PlanStepView want;
  want.eyebrow = "Fennick's plan · step 1 of 5 · Upload to Accountant portal";
  want.title = "The portal wants the PDFs and the ledger.";
  want.state_line = "needs your OK";
  want.asking = true;
  want.notes_heading = "Worth a look before I go ahead";
  want.notes = steps[0].notes;
  want.detail_label = "Show what I'll upload";
  want.body = steps[0].details;
  want.ready = true;
  want.go_ahead_label = "Go ahead";
  want.sent_line = "I'm on it. This turns to done when it's in.";
  want.change_label = "Change something…";
  want.then_line = "Then: step 2, email anna@example.com · x";
  want.go_ahead_request = "Go ahead: Upload · Accountant portal";
  EXPECT_EQ(*before, want);

  const auto after = plan_step_view(steps, 0, true, false, kEnglish);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->state_line, "on its way");
  EXPECT_FALSE(after->asking);
  EXPECT_TRUE(after->busy);
  EXPECT_EQ(after->go_ahead_label, "Asked");
  EXPECT_TRUE(after->go_ahead_sent);
  EXPECT_EQ(after->then_line, std::nullopt);
}

TEST(PlanStepView, TheCardSpeaksTheLocalesLanguage) {
  const auto steps = parse_delivery_plan(kPlan);
  const auto card = plan_step_view(steps, 0, false, true, locale_chain("de"));
  ASSERT_TRUE(card);
  EXPECT_EQ(card->eyebrow, "Fennicks Plan · Schritt 1 von 5 · Hochladen zu Accountant portal");
  EXPECT_EQ(card->state_line, "braucht dein OK");
  EXPECT_EQ(card->detail_label, "Zeigen, was ich hochlade");
  EXPECT_EQ(card->go_ahead_label, "Los");
  EXPECT_EQ(card->then_line, "Danach: Schritt 2, E-Mail an anna@example.com · x");
  // What the card asks the round to do stays in the round's own words.
  EXPECT_EQ(card->go_ahead_request, "Go ahead: Upload · Accountant portal");
  EXPECT_EQ(plan_step_view(steps, 0, true, false, locale_chain("ar"))->go_ahead_label, "طُلب");
}

TEST(PlanStepView, StatesLabelsAndTheNextStep) {
  const auto steps = parse_delivery_plan(
      "## Email · anna · done\nDone it.\n### Worth a look\n- old\n"
      "## Upload · portal · failed\nError 500\n"
      "## Book · ledger · doing\n> Books the March lines\n"
      "## Email · anna · draft\n");
  const auto done = *plan_step_view(steps, 0, false, true, kEnglish);
  EXPECT_TRUE(done.done);
  EXPECT_EQ(done.state_line, "done");
  EXPECT_TRUE(done.notes.empty());
  EXPECT_EQ(done.notes_heading, std::nullopt);
  EXPECT_EQ(done.detail_label, "What I did");
  EXPECT_EQ(done.then_line, std::nullopt);
  EXPECT_EQ(done.title, "Email anna");

  const auto failed = *plan_step_view(steps, 1, false, true, kEnglish);
  EXPECT_TRUE(failed.failed);
  EXPECT_TRUE(failed.detail_open);
  EXPECT_EQ(failed.state_line, "didn't go through");
  EXPECT_EQ(failed.then_line, "Then: step 3, book in ledger · Books the March lines");

  const auto doing = *plan_step_view(steps, 2, false, true, kEnglish);
  EXPECT_TRUE(doing.busy);
  EXPECT_EQ(doing.state_line, "doing it now");
  EXPECT_EQ(doing.detail_label, std::nullopt);
  EXPECT_EQ(doing.eyebrow, "Fennick's plan · step 3 of 4 · Book in ledger");

  EXPECT_EQ(plan_step_view(steps, 3, false, true, kEnglish)->state_line, "being prepared");
  EXPECT_EQ(plan_step_view(steps, 4, false, true, kEnglish), std::nullopt);

  const auto single = parse_delivery_plan("## Pay · the invoice\nDetails\n");
  const auto one = *plan_step_view(single, 0, false, true, kEnglish);
  EXPECT_EQ(one.eyebrow, "Fennick's plan · the invoice");
  EXPECT_EQ(one.state_line, std::nullopt);
  EXPECT_EQ(one.detail_label, "Show the details");
  EXPECT_EQ(one.go_ahead_request, "Go ahead: Pay · the invoice");

  std::string json_text;
  json::Writer writer(json_text);
  write_plan_step_view(writer, one);
  EXPECT_EQ(json_text,
            R"({"eyebrow":"Fennick's plan · the invoice","title":"the invoice","state_line":null,"asking":false,)"
            R"("busy":false,"done":false,"failed":false,"notes_heading":null,"notes":[],)"
            R"("detail_label":"Show the details","detail_open":false,"body":"Details","ready":false,)"
            R"("go_ahead_label":"Go ahead","go_ahead_sent":false,)"
            R"("sent_line":"I'm on it. This turns to done when it's in.","change_label":"Change something…",)"
            R"("then_line":null,"go_ahead_request":"Go ahead: Pay · the invoice"})");
}

}  // namespace
}  // namespace qm::decisions
