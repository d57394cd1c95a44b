#include "core-lib/integrations/agents/automation_port_check.h"

#include <atomic>
#include <thread>

#include "core-lib/integrations/agents/session_start.h"

namespace qm::agents {

namespace {

std::atomic<AutomationPortCheck>& registered_check() {
  static std::atomic<AutomationPortCheck> check{nullptr};
  return check;
}

}  // namespace

void set_automation_port_check(AutomationPortCheck check) { registered_check().store(check); }

bool automation_port_confirmed() {
  const AutomationPortCheck check = registered_check().load();
  if (check == nullptr) return false;
  bool confirmed = false;
  try {
    std::thread probe([&] {
      try {
        confirmed = check();
      } catch (...) {
        confirmed = false;
      }
    });
    probe.join();
  } catch (...) {
    return false;  // no thread for the check: not confirmed
  }
  return confirmed;
}

std::string codex_prompt_with_browser(std::string_view prompt, bool confirmed) {
  std::string out(prompt);
  if (confirmed && !out.empty()) out += kCodexBrowserSection;
  return out;
}

}  // namespace qm::agents
