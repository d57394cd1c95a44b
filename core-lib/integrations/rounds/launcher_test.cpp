// The round launcher with real tmux and the stand-in agent: the prompt the
// agent receives, adoption of a live round, the start lock, the consent gate.
#include "core-lib/integrations/rounds/launcher.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core-lib/integrations/agents/done_files.h"
#include "core-lib/integrations/rounds/note_delivery.h"
#include "core-lib/integrations/agents/round_start.h"
#include "core-lib/integrations/agents/session_names.h"
#include "core-lib/integrations/rounds/round_prompts.h"
#include "core-lib/integrations/rounds/testing/round_fixture.h"
#include "core-lib/integrations/rounds/trigger_job.h"
#include "core-lib/services/studios/favour_asks.h"
#include "core-lib/services/consent/consent_gate.h"

namespace qm::rounds {
namespace {

namespace fs = std::filesystem;

class Launcher : public testing::RoundTest {
 protected:
  SpawnRequest request(std::string cadence) {
    SpawnRequest r{.vault = vault_, .agent_program = standin("claude"), .cadence = std::move(cadence)};
    r.emit = [this](std::string_view event, json::Value payload) {
      std::lock_guard lock(events_lock_);
      events_.emplace_back(std::string(event), json::to_text(payload));
    };
    return r;
  }
  std::string session(std::string_view round, int stamp) {
    return "tf-" + std::string(round) + "-" + agents::vault_tag(vault_.string()) + "-" + std::to_string(stamp);
  }
  std::mutex events_lock_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// 2026-03-02T08:00:00.250Z
std::chrono::system_clock::time_point fixed_time() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1772438400250));
}

TEST_F(Launcher, AgentReceivesTheCadencePromptSectionsInOrder) {
  env_.set("TZ", "UTC");
  tzset();
  auto r = request("Weekly");
  r.note = "  look at March  ";
  r.clock = fixed_time;
  auto said = spawn_dreamer_session(r);
  ASSERT_TRUE(said) << said.error().display();
  ASSERT_TRUE(said->said().starts_with("Dreamer session spawned: tf-dreamer-weekly-" +
                                       agents::vault_tag(vault_.string()) + "-"))
      << said->said();
  const std::string name = said->session;
  const std::string now = "2026-03-02T08:00:00.250+00:00";
  const std::string v = vault_.string();
  const std::string weekly = build_round_prompt(models::DreamerCadence::Weekly, now, v, "2026-03-02", std::nullopt);
  // The whole prompt, piece by piece: the weekly pass in its frame, the
  // language line, the person's note trimmed, the arguments file.
  const std::string expected =
      "It is " + now +
      ".\n\nYou are running as the Tallyfern *dreamer* cron (cadence: Weekly).\n"
      "This is NOT the hourly utility cron — the utility cron handles per-item\ntriage, skill-relevance tagging, and "
      "orientation-board refreshing. Your\njob is the slower, narrative-oriented pass described below.\n\n"
      "Vault path: " +
      v +
      "\nToday: 2026-03-02\n\n"
      "## Weekly pass: the week, for its month\n\n" +
      std::string(kStoryOnlyParagraph) + "\n\n" + weekly.substr(weekly.find("Write the past seven days")) +
      "\n\n**Language: nobody has chosen one yet.** Write to the person in the language of their answer to the first "
      "screen. As soon as you know it, call `set_language` with the language and their countries (the one that "
      "matters most first); the app's screens on the Mac and the phone switch with it."
      "\n\nlook at March"
      "\n\nYour arguments file for the app's tools is `.tmp/args-dreamer-weekly.json`.";
  auto args = wait_for_logged("claude", "argv").at(0).as_array();
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(args.back().as_string(), agents::round_prompt(expected, agents::session_done_marker_path(name)));
  const std::string& got = args.back().as_string();
  for (std::string_view heading : {"## Weekly pass", "### The app's tools", "### Question attribution (required)",
                                   "Work through the instructions in CLAUDE.md.", "**Language:", "look at March",
                                   "Your arguments file", "### Inspecting the vault"})
    EXPECT_NE(got.find(heading), std::string::npos) << heading;
  EXPECT_EQ(events_, (std::vector<std::pair<std::string, std::string>>{{"dreamer-started", R"({"cadence":"Weekly"})"},
                                                                       {"dreamer-spawned", "\"" + name + "\""}}));
}

TEST_F(Launcher, TwoTriggersAtOnceStartOneRound) {
  std::vector<Result<SpawnedRound>> said(2, fail("not run"));
  {
    std::jthread a([&] { said[0] = spawn_dreamer_session(request("narrative")); });
    std::jthread b([&] { said[1] = spawn_dreamer_session(request("daily")); });
  }
  ASSERT_TRUE(said[0]) << said[0].error().display();
  ASSERT_TRUE(said[1]) << said[1].error().display();
  const bool first_started = said[0]->how == SpawnedRound::How::spawned;
  const std::string started = said[first_started ? 0 : 1]->said();
  const std::string adopted = said[first_started ? 1 : 0]->said();
  ASSERT_TRUE(started.starts_with(kSessionSpawned)) << started;
  EXPECT_EQ(adopted, std::string(kAlreadyRunning) + started.substr(kSessionSpawned.size()));
  EXPECT_EQ(agents::list_tmux_sessions()->size(), 1u);
  int starts = 0;
  for (const auto& [event, payload] : events_) starts += event == "dreamer-started";
  EXPECT_EQ(starts, 1);
}

TEST_F(Launcher, RefusalsStartNothing) {
  auto unknown = spawn_dreamer_session(request(" weekly"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "unknown dreamer cadence  weekly");

  fs::remove(services::acceptance_record_path(vault_));
  auto refused = spawn_dreamer_session(request("weekly"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), services::consent_refusal_text());
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(agents::list_tmux_sessions().value_or(std::vector<std::string>{}).empty());
}

// Which live session a trigger adopts; the consent gate refuses throughout,
// so an adoption is the only way to succeed.
TEST_F(Launcher, AdoptsTheLiveRoundOfTheSameCadencePeriodAndMap) {
  fs::remove(services::acceptance_record_path(vault_));
  const std::string close_any = session("dreamer-period-close", 100);
  const std::string growth_rovu = session("dreamer-growth-round--rovu", 100);
  const std::string money = session("dreamer-money-round-2025-03", 100);
  for (const std::string& s : {close_any, growth_rovu, money}) raw_session(s, "/bin/sh");
  struct Case {
    std::string cadence;
    std::optional<std::string> period, map;
    std::optional<std::string> adopted;
  };
  for (const Case& c :
       {Case{"Period_Close", "2025-Q1", std::nullopt, close_any}, Case{"money-round", " 2025-03 ", std::nullopt, money},
        Case{"map-scan", std::nullopt, "rovu", growth_rovu}, Case{"growth_round", std::nullopt, "rovu", growth_rovu},
        Case{"growth-round", std::nullopt, std::nullopt, std::nullopt},
        Case{"growth-round", std::nullopt, "beta", std::nullopt},
        Case{"money-round", "2025-04", std::nullopt, std::nullopt},
        Case{"money-round", std::nullopt, std::nullopt, money}}) {
    auto r = request(c.cadence);
    r.period = c.period;
    r.map = c.map;
    auto said = spawn_dreamer_session(r);
    const std::string what = c.cadence + " " + c.period.value_or("-") + " " + c.map.value_or("-");
    if (c.adopted) {
      ASSERT_TRUE(said) << what << ": " << said.error().display();
      EXPECT_EQ(said->said(), std::string(kAlreadyRunning) + *c.adopted) << what;
    } else {
      EXPECT_FALSE(said) << what;
    }
  }
  EXPECT_TRUE(events_.empty());
}

TEST_F(Launcher, FailedStartIsRecordedAgainstAValidPeriod) {
  fs::remove(claude_state_file());  // the agent's own first-run setup is not done: the start fails
  fs::create_directories(vault_ / "Notes/bookkeeping/2025-03");
  std::ofstream(vault_ / "Notes/bookkeeping/2025-03/run.md") << "---\nperiod: 2025-03\nstatus: running\n---\n# Run\n";
  auto r = request("monthly");
  r.period = " 2025-03 ";
  auto said = spawn_dreamer_session(r);
  ASSERT_FALSE(said);
  EXPECT_EQ(said.error().message(), "Failed to spawn dreamer session");
  const std::string run = qm::testing::TempDir::read(vault_ / "Notes/bookkeeping/2025-03/run.md");
  EXPECT_NE(run.find("interruptions: [{started: \""), std::string::npos) << run;
  EXPECT_NE(run.find("# Run"), std::string::npos);

  // A period that is no label still gets its period section but no record.
  auto words = request("period-close");
  words.period = "last quarter";
  EXPECT_FALSE(spawn_dreamer_session(words));
  EXPECT_EQ(dreamer_round_id(models::DreamerCadence::PeriodClose, "last quarter", std::nullopt),
            "dreamer-period-close");
  EXPECT_EQ(dreamer_round_id(models::DreamerCadence::PeriodClose, " 2025-Q1 ", std::nullopt),
            "dreamer-period-close-2025-Q1");
  EXPECT_EQ(dreamer_round_id(models::DreamerCadence::GrowthRound, std::nullopt, "Rovu Co"), "dreamer-growth-round");
  const std::string prompt = dreamer_prompt(words, models::DreamerCadence::PeriodClose, "NOW", "2026-03-02");
  EXPECT_TRUE(
      prompt.ends_with("Close last quarter: do NOT ask which period, and use `last quarter` verbatim as the "
                       "period slug everywhere."));
}

TEST_F(Launcher, CadenceSectionsByMap) {
  fs::create_directories(vault_ / "Notes/lurewell/maps/rovu");
  std::ofstream(vault_ / "Notes/lurewell/maps/rovu/map.md") << "---\nname: Rovu\n---\n";
  std::ofstream(vault_ / "Notes/lurewell/maps/rovu/strategy.md") << "---\ntitle: s\n---\n";
  auto r = request("growth-round");
  r.map = "rovu";
  const std::string one = dreamer_prompt(r, models::DreamerCadence::GrowthRound, "NOW", "2026-03-02");
  EXPECT_NE(one.find("\n\n" + one_map_scan_paragraph("rovu") + "\n\n**This round is a step-back for map `rovu`**"),
            std::string::npos);
  r.map = "Rovu Co";  // no slug: every map is checked
  const std::string every = dreamer_prompt(r, models::DreamerCadence::GrowthRound, "NOW", "2026-03-02");
  EXPECT_EQ(every.find("This scan is for one map"), std::string::npos);
  EXPECT_NE(every.find("**This round is a step-back for map `rovu`**"), std::string::npos);

  auto w = request("workstream");
  w.map = "week-ahead";
  const std::string week = dreamer_prompt(w, models::DreamerCadence::Workstream, "NOW", "2026-03-02");
  EXPECT_NE(week.find("**You are the `week-ahead` workstream**"), std::string::npos);
  EXPECT_NE(week.find("\n\n## The week ahead: the weekly orientation\n"), std::string::npos);
  w.map = "taxes";
  EXPECT_EQ(dreamer_prompt(w, models::DreamerCadence::Workstream, "NOW", "2026-03-02").find("## The week ahead"),
            std::string::npos);
  // A work stream's round carries the stream's section after its brief.
  fs::create_directories(vault_ / "Notes/tallyfern/workstreams/site");
  std::ofstream(vault_ / "Notes/tallyfern/workstreams/site/CHARTER.md")
      << "---\narea: your-work-streams\n---\n# Site\n";
  w.map = "site";
  EXPECT_NE(dreamer_prompt(w, models::DreamerCadence::Workstream, "NOW", "2026-03-02")
                .find("so the person's answer comes back to you.\n\n**This is a work stream: Site.**"),
            std::string::npos);
  w.map = "biz-week-goals";
  EXPECT_NE(dreamer_prompt(w, models::DreamerCadence::Workstream, "NOW", "2026-03-02")
                .find("Today is 2026-03-02, week `2026-W10`. The work\nstreams: `site` (Site)."),
            std::string::npos);
  auto studio = request("studio");
  studio.map = "strategy";
  EXPECT_NE(dreamer_prompt(studio, models::DreamerCadence::Studio, "NOW", "2026-03-02")
                .find("**You are the `strategy` studio** (`Notes/lurewell/studios/strategy/`)"),
            std::string::npos);
  w.map.reset();
  EXPECT_EQ(dreamer_prompt(w, models::DreamerCadence::Workstream, "NOW", "2026-03-02").find("**You are the"),
            std::string::npos);
  auto blank = request("weekly");
  blank.note = "   ";
  EXPECT_TRUE(dreamer_prompt(blank, models::DreamerCadence::Weekly, "NOW", "2026-03-02").ends_with("switch with it."));
}

TEST_F(Launcher, AfterCloseRoundCarriesThePeriodsFactsBrief) {
  models::Facts facts;
  facts.transactions = 7;
  ASSERT_TRUE(services::record_favour_ask(vault_, "2026-02", std::nullopt, facts, 1'772'000'000));
  auto r = request("ignored");
  r.period = "2026-02";
  r.note = "not this";
  auto said = run_after_close_round_job(r);
  ASSERT_TRUE(said) << said.error().display();
  EXPECT_TRUE(said->said().starts_with("Dreamer session spawned: tf-dreamer-after-close-2026-02-")) << said->said();
  const std::string prompt = wait_for_logged("claude", "argv").at(0).as_array().back().as_string();
  EXPECT_NE(prompt.find("\n\n" + services::favour_ask_facts_brief(vault_, "2026-02")), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("not this"), std::string::npos);
  EXPECT_NE(prompt.find("- Transactions in the ledger: 7\n"), std::string::npos);
}

// A note for a round with no live session starts the round through the
// launcher: behind the consent gate, with the cadence's whole prompt.
TEST_F(Launcher, NoteForARoundWithoutSessionStartsItThroughTheLauncher) {
  fs::remove(services::acceptance_record_path(vault_));
  const agents::TriggerOutcome refused = agents::trigger_round({.cadence = "weekly", .note = "look at March"});
  ASSERT_FALSE(refused.ok()) << refused.text;
  EXPECT_EQ(refused.text, services::consent_refusal_text());
  EXPECT_TRUE(agents::list_tmux_sessions().value_or(std::vector<std::string>{}).empty());

  accept();
  const agents::TriggerOutcome started =
      agents::trigger_round({.cadence = "weekly", .books = "household", .note = "look at March"});
  ASSERT_EQ(agents::trigger_outcome_word(started.what), "started") << started.text;
  const std::string prompt = wait_for_logged("claude", "argv").at(0).as_array().back().as_string();
  EXPECT_NE(prompt.find("## Weekly pass: the week, for its month"), std::string::npos);
  EXPECT_NE(prompt.find("\n\n[Note from the user] look at March\n\nThis run was started because the person wrote the "
                        "note above into the app"),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find("\n\nYour arguments file for the app's tools is `.tmp/args-dreamer-weekly"), std::string::npos)
      << prompt;
}

}  // namespace
}  // namespace qm::rounds
