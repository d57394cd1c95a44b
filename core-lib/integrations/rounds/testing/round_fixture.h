// Test support for rounds: the tmux fixture with a vault whose person has
// accepted that agents work for them, and a stand-in agent that has done its
// own first-run setup and waits idle after its prompt.
#pragma once

#include <filesystem>
#include <fstream>

#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/consent/testing/persons_acceptance.h"

namespace qm::rounds::testing {

class RoundTest : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    std::ofstream(claude_state_file()) << R"({"hasCompletedOnboarding":true})";
    write_scenario("claude", R"({"state":"idle","after_prompt":"idle"})");
    accept();
  }
  void accept() { qm::testing::accept_as_the_person(vault_); }
};

}  // namespace qm::rounds::testing
