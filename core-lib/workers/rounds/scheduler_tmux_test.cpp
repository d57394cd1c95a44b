// The round scheduler with the real launcher, real tmux and the stand-in
// agent: a due wake-up starts its round once, with its prompt.
#include <gtest/gtest.h>

#include <fstream>

#include "core-lib/integrations/agents/multiplexer.h"
#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"
#include "core-lib/services/maps/wakeups.h"
#include "core-lib/workers/rounds/dreamer_cron.h"

namespace qm::workers::rounds {
namespace {

class SchedulerWithTmux : public agents::testing::TmuxTest {};

TEST_F(SchedulerWithTmux, DueWakeupStartsItsRoundOnce) {
  qm::testing::accept_as_the_person(vault_);
  std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
  write_scenario("claude", R"({"state":"idle"})");
  models::Wakeup w;
  w.id = "check-march";
  w.at = "2026-03-01T06:00";
  w.cadence = "monthly";
  w.instruction = "Look at what came in for March.";
  w.created_at = "2026-02-20T10:00";
  ASSERT_TRUE(services::write_wakeup(vault_, w));

  CronOptions options;
  options.pass.vault = vault_;
  options.pass.agent_program = standin("claude");
  RoundScheduler scheduler(std::move(options));
  scheduler.prepare();
  scheduler.tick();
  const auto argv = wait_for_logged("claude", "argv").at(0).as_array();
  EXPECT_NE(argv.back().as_string().find("**You were woken by a scheduled wake-up** (`check-march`"),
            std::string::npos);
  EXPECT_NE(argv.back().as_string().find("Look at what came in for March."), std::string::npos);
  EXPECT_TRUE(services::read_wakeups(vault_).empty());
  scheduler.tick();
  EXPECT_EQ(agents::list_tmux_sessions()->size(), 1u);
  EXPECT_EQ(logged("claude", "argv").size(), 1u);
}

}  // namespace
}  // namespace qm::workers::rounds
