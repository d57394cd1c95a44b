#include "core-lib/integrations/agents/automation_port_check.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm::agents {
namespace {

struct RestoreCheck {
  ~RestoreCheck() { set_automation_port_check(nullptr); }
};

TEST(AutomationPortCheck, OnlyAConfirmedPortPutsTheBrowserSectionInAPrompt) {
  RestoreCheck restore;
  EXPECT_FALSE(automation_port_confirmed());  // no probe registered
  set_automation_port_check(+[] { return true; });
  EXPECT_TRUE(automation_port_confirmed());
  set_automation_port_check(+[] { return false; });
  EXPECT_FALSE(automation_port_confirmed());
  set_automation_port_check(+[]() -> bool { throw std::runtime_error("no runtime"); });
  EXPECT_FALSE(automation_port_confirmed());

  EXPECT_EQ(codex_prompt_with_browser("Do the round.", true), "Do the round." + std::string(kCodexBrowserSection));
  EXPECT_EQ(codex_prompt_with_browser("Do the round.", false), "Do the round.");
  EXPECT_EQ(codex_prompt_with_browser("", true), "");
  EXPECT_TRUE(kCodexBrowserSection.starts_with("\n\n### The browser (this session)\n"));
  EXPECT_TRUE(kCodexBrowserSection.ends_with("instead of starting one.\n"));
}

}  // namespace
}  // namespace qm::agents
