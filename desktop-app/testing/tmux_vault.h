// Test support: the agents' private tmux server, home and vault
// (agents::testing::TmuxTest) with that vault chosen as the desktop's open
// vault for the test; none is chosen again afterwards.
#pragma once

#include <string>

#include "core-lib/integrations/agents/testing/tmux_fixture.h"
#include "desktop-app/daemon_link/daemon_calls.h"

namespace qm::desktop::fakes {

class TmuxVaultTest : public agents::testing::TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    const std::string folder = vault_.string();
    const char* argv[] = {"fennick_windows", "--vault", folder.c_str()};
    choose_vault_from_args(3, argv);
  }
  void TearDown() override {
    const char* none[] = {"fennick_windows"};
    choose_vault_from_args(1, none);
    TmuxTest::TearDown();
  }
};

}  // namespace qm::desktop::fakes
