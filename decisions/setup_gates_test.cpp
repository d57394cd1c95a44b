#include "decisions/setup_gates.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qm::decisions {
namespace {

const TextLocale kEnglish{"en", std::nullopt};

TEST(SetupGates, GateStates) {
  auto with = [](auto change) {
    GateFacts f;
    change(f);
    return f;
  };
  struct Case {
    SetupGate gate;
    GateFacts facts;
    GateState want;
  };
  const Case cases[] = {
      {SetupGate::microphone, with([](GateFacts&) {}), GateState::open},
      {SetupGate::microphone, with([](GateFacts& f) { f.mic_granted = true; }), GateState::settled},
      {SetupGate::microphone, with([](GateFacts& f) { f.answer_given = true; }), GateState::open},
      {SetupGate::microphone, with([](GateFacts& f) {
         f.answer_given = true;
         f.answer_origin = answer_origin_of("spoken");
       }),
       GateState::settled},
      {SetupGate::microphone, with([](GateFacts& f) {
         f.answer_given = true;
         f.answer_origin = answer_origin_of("phone");
       }),
       GateState::open},
      {SetupGate::full_disk_access, with([](GateFacts&) {}), GateState::settled},
      {SetupGate::full_disk_access, with([](GateFacts& f) { f.disk_access_granted = false; }), GateState::open},
      {SetupGate::engine, with([](GateFacts& f) { f.engine_install = EngineInstall::installed; }), GateState::settled},
      {SetupGate::engine, with([](GateFacts& f) { f.engine_install = EngineInstall::missing; }), GateState::open},
      {SetupGate::engine, with([](GateFacts&) {}), GateState::waiting},
      {SetupGate::funding, with([](GateFacts& f) {
         f.backend = "   ";
         f.engine_ok = true;
       }),
       GateState::open},
      {SetupGate::funding, with([](GateFacts& f) {
         f.backend = "claude";
         f.engine_ok = true;
       }),
       GateState::settled},
      {SetupGate::funding, with([](GateFacts& f) {
         f.backend = "claude";
         f.engine_ok = false;
       }),
       GateState::open},
      {SetupGate::funding, with([](GateFacts& f) { f.backend = "claude"; }), GateState::waiting},
      {SetupGate::funding, with([](GateFacts& f) {
         f.backend = "claude";
         f.engine_choice_pressed = true;
       }),
       GateState::open},
      {SetupGate::checks, with([](GateFacts& f) {
         f.browser_withheld = true;
         f.engine_ok = true;
       }),
       GateState::settled},
      {SetupGate::checks, with([](GateFacts& f) {
         f.engine_ok = true;
         f.browser_ok = true;
       }),
       GateState::settled},
      {SetupGate::checks, with([](GateFacts& f) {
         f.engine_ok = true;
         f.browser_ok = false;
       }),
       GateState::open},
      {SetupGate::checks, with([](GateFacts& f) {
         f.checks_need_you = true;
         f.browser_ok = true;
       }),
       GateState::open},
      {SetupGate::checks, with([](GateFacts& f) { f.browser_ok = false; }), GateState::waiting},
      {SetupGate::checks, with([](GateFacts& f) { f.platform = SetupPlatform::headless; }), GateState::settled},
      {SetupGate::checks, with([](GateFacts& f) {
         f.platform = SetupPlatform::photos_desktop;
         f.photos_wanted = true;
         f.engine_ok = f.browser_ok = true;
       }),
       GateState::waiting},
  };
  int n = 0;
  for (const Case& c : cases) EXPECT_EQ(gate_state(c.gate, c.facts), c.want) << "case " << n++;
}

TEST(SetupGates, ChecksNamesAndKeys) {
  using V = std::vector<SetupCheck>;
  EXPECT_EQ(setup_check_kinds(SetupPlatform::desktop, false, true), (V{SetupCheck::engine, SetupCheck::browser}));
  EXPECT_EQ(setup_check_kinds(SetupPlatform::desktop, true, false), (V{SetupCheck::engine}));
  EXPECT_EQ(setup_check_kinds(SetupPlatform::headless, false, true), V{});
  EXPECT_EQ(setup_check_kinds(SetupPlatform::photos_phone, true, true), (V{SetupCheck::engine, SetupCheck::photos}));
  EXPECT_EQ(parse_gate("checks"), SetupGate::checks);
  EXPECT_EQ(parse_gate("full_disk_access"), SetupGate::full_disk_access);
  EXPECT_EQ(parse_gate("Engine"), std::nullopt);
  EXPECT_EQ(parse_gate(" engine"), std::nullopt);
  EXPECT_EQ(engine_text_key(true, "signin_pane_live"), "signin_pane_live");
  EXPECT_EQ(engine_text_key(false, "funding_intro"), "funding_intro");
  EXPECT_EQ(engine_text_key(true, "funding_intro"), "codex_funding_intro");
  const std::pair<SetupGate, std::string_view> titles[] = {
      {SetupGate::microphone, "The microphone"},
      {SetupGate::full_disk_access, "Your voice memos — Full Disk Access"},
      {SetupGate::engine, "The engine — Claude Code, by Anthropic"},
      {SetupGate::funding, "Who pays for the AI"},
      {SetupGate::checks, "Then I check it all actually works"},
  };
  for (const auto& [gate, want] : titles) EXPECT_EQ(gate_title(gate, false, kEnglish), want);
  EXPECT_EQ(gate_title(SetupGate::engine, true, kEnglish), "The engine — Codex, by OpenAI");
  EXPECT_EQ(gate_title(SetupGate::funding, true, kEnglish), "Who pays for the AI");
  EXPECT_EQ(check_label(SetupCheck::browser, kEnglish), "It can drive a browser");
  EXPECT_EQ(check_label(SetupCheck::photos, kEnglish), "Your photos are readable");
}

TEST(SetupGates, ClocksAndTexts) {
  const std::pair<double, std::string_view> clocks[] = {{75.4, "1:15"}, {5, "0:05"},    {3600, "60:00"},
                                                        {-3, "0:00"},   {59.5, "1:00"}, {std::nan(""), "0:00"}};
  for (const auto& [seconds, want] : clocks) EXPECT_EQ(clock_text(seconds), want) << seconds;
  EXPECT_FALSE(has_text(std::nullopt));
  EXPECT_FALSE(has_text(" \n\t"));
  EXPECT_TRUE(has_text(" x "));
}

TEST(SetupGates, Headings) {
  using base::Edition;
  const std::string agent =
      "Tallyfern does most of its work with an AI assistant and a web browser, so first I check both work on this "
      "computer.";
  EXPECT_EQ(setup_heading_texts(false, true, Edition::Tallyfern, kEnglish),
            (SetupHeading{"A few things aren't set up yet.", agent}));
  EXPECT_EQ(setup_heading_texts(true, false, Edition::Tallyfern, kEnglish),
            (SetupHeading{"Before I can act on that, I need a few things.",
                          agent + " Your answer is kept — I'll start on it once this is done."}));
  EXPECT_EQ(setup_heading_texts(false, false, Edition::FennickAi, kEnglish).sub.substr(0, 15), "Fennick.AI does");
  EXPECT_EQ(setup_heading_texts(true, true, Edition::Tonewell, kEnglish),
            (SetupHeading{"Everything's in place.", "Tonewell has the permission it needs on this computer."}));
  EXPECT_EQ(setup_heading_texts(true, false, Edition::Tonewell, kEnglish),
            (SetupHeading{"A few things aren't set up yet.",
                          "Tonewell needs a permission on this computer before it can listen and transcribe."}));
}

TEST(SetupGates, ReportTexts) {
  struct Case {
    ReportKind kind;
    ReportLead want;
  };
  const Case cases[] = {
      {ReportKind::question, {"Is the app itself misbehaving?", "Report a problem", std::nullopt}},
      {ReportKind::setup, {"Stuck here?", "Tell me what happened", "I'll send it on with which step failed."}},
      {ReportKind::read_back,
       {"Is the app itself misbehaving?", "Report a problem", "use the box above to correct what I heard."}},
      {ReportKind::check,
       {"Did a check not pass?", "Tell me what happened", "I'll send it on with which check failed."}},
      {ReportKind::other, {"Is the app itself misbehaving?", "Report a problem", std::nullopt}},
      {ReportKind::working, {"Something wrong here?", "Tell us", "a bug or an idea, either is welcome."}},
  };
  for (const Case& c : cases) EXPECT_EQ(report_lead_texts(c.kind, kEnglish), c.want) << c.want.lead;
  EXPECT_EQ(report_context_texts(ReportKind::working, std::nullopt, kEnglish), "Reported from —.");
  EXPECT_EQ(report_context_texts(ReportKind::setup, std::nullopt, kEnglish), "Reported from first run, screen B.");
  EXPECT_EQ(report_context_texts(ReportKind::read_back, "the {engine} check", kEnglish),
            "Reported from first run, screen C.\nThe screen was waiting on: the {engine} check.");
}

}  // namespace
}  // namespace qm::decisions
