#include "core-lib/integrations/agents/automation_port_check.h"

#include <atomic>
#include <thread>

namespace qm::agents {

const std::string_view kCodexBrowserSection =
    "\n\n### The browser (this session)\nThe app has already started Chrome for you on this account's automation "
    "port, and has checked that it is this account's own Chrome. This session cannot inspect other processes, so "
    "`browser-automation launch` and `browser-automation doctor` would wrongly call it another user's Chrome: do NOT "
    "run them, do NOT switch to another port, and do not start Chrome yourself. Use `browser-automation goto -s "
    "<session> <url>` and the other commands directly. If a command says no browser is running, stop and say so on a "
    "card instead of starting one.\n";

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
