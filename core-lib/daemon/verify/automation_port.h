// Who answers on the browser helper's automation port. On a computer shared
// by several accounts the port can be answered by a browser that another
// account started; whatever a check or an agent did there would happen in
// that person's browser. The helper is the `browser-automation` program; its
// port comes from `browser-automation port`, a browser answers when
// GET /json/version on 127.0.0.1 gives 2xx, and the browser is this
// account's when the socket listening on the port belongs to this user (the
// kernel's socket tables, never a shell line).
//
//   switch (probe_automation_port().kind) { case PortOwner::Kind::mine: ... }
//
// Blocking: up to two helper runs of 15 s, one request of 5 s and one more
// helper run of 15 s. It never fails; every fault is one of the four answers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::daemon {

inline constexpr std::uint16_t kFallbackAutomationPort = 9223;

// What the helper's port command meant.
struct PortProbe {
  enum class Kind { port, not_installed, unreadable };
  PortProbe() = default;
  PortProbe(Kind k, std::uint16_t p = 0) : kind(k), port(p) {}
  Kind kind = Kind::unreadable;
  std::uint16_t port = 0;
  friend bool operator==(const PortProbe&, const PortProbe&) = default;
};

// Not ran: unreadable. Exit 126/127: not installed. Another non-zero exit:
// port 9223. Exit 0: the trimmed output as a decimal 1-65535 with an
// optional leading "+", else unreadable.
PortProbe classify_port_probe(bool ran, int exit_code, std::string_view output);

struct PortOwner {
  enum class Kind { free, mine, foreign, unknown };
  PortOwner() = default;
  PortOwner(Kind k, std::uint16_t p = 0) : kind(k), port(p) {}
  Kind kind = Kind::unknown;
  std::uint16_t port = 0;  // foreign only
  friend bool operator==(const PortOwner&, const PortOwner&) = default;
};

// One run of the helper: ran is false when it could not start or overran.
struct HelperRun {
  bool ran = false;
  int exit_code = -1;
  std::string out;
  std::string err;
  // Why it could not start, when that was the cause.
  std::optional<std::string> start_error;
  static HelperRun not_ran() { return {}; }
  static HelperRun exited(int code, std::string out = {}, std::string err = {}) {
    return {true, code, std::move(out), std::move(err), std::nullopt};
  }
};

struct AutomationPortSteps {
  // Runs `browser-automation <args>` within the limit; a helper that is not
  // installed answers exit code 127.
  std::function<HelperRun(const std::vector<std::string>& args, std::chrono::milliseconds limit)> helper;
  // A 2xx answer to GET /json/version on 127.0.0.1:port within 5 s.
  std::function<bool(std::uint16_t port)> browser_answers;
  // The listener on the port belongs to this account.
  std::function<bool(std::uint16_t port)> listener_is_mine;
};

AutomationPortSteps default_automation_port_steps();
PortOwner probe_automation_port(const AutomationPortSteps& steps = default_automation_port_steps());

// Starts the helper's own browser (`browser-automation launch`), waiting at
// most `limit`; none when it was launched, else the reason.
std::optional<std::string> launch_automation_browser(const AutomationPortSteps& steps = default_automation_port_steps(),
                                                     std::chrono::milliseconds limit = std::chrono::seconds(90));

}  // namespace qm::daemon
