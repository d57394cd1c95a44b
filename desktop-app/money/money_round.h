// The money round: the daemon's agent round of the cadence "money-round",
// which goes through the household's statements and writes the money
// folder. The screens never talk to the agent; they ask the daemon which
// round sessions are alive, hand a text to the running one, or have the
// daemon start one.
//
//   auto report = round_sessions_report();            // none without a daemon
//   auto failed = ask_running_money_round(text);      // delivered, or a round started
//   auto failed = start_money_round("the start button");
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/screen_kit/guarded_state.h"
#include "platform/error.h"

namespace qm::desktop {

inline constexpr std::string_view kMoneyCadence = "money-round";
// A holder of a money state stopped part-way: what it held cannot be trusted.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

struct WaitingSession {
  std::string session;
  std::string question;
  friend bool operator==(const WaitingSession&, const WaitingSession&) = default;
};
struct LimitedSession {
  std::string session;
  std::optional<std::string> resets_at;
  friend bool operator==(const LimitedSession&, const LimitedSession&) = default;
};
struct RoundSessionsReport {
  std::vector<std::string> sessions;
  std::vector<WaitingSession> waiting;
  std::vector<LimitedSession> limits;
  friend bool operator==(const RoundSessionsReport&, const RoundSessionsReport&) = default;
};

// What the money screens keep for the run, in the application's state
// tables: the instant the first run handed over to them.
struct MoneyState {
  std::optional<std::chrono::steady_clock::time_point> handed_over;
};
GuardedState<MoneyState>& money_state(StateTables& tables);

// The report of a "/dreamer/sessions" reply body; none unless it is an
// object whose `ok` is true.
std::optional<RoundSessionsReport> read_round_sessions(std::string_view body);
std::optional<RoundSessionsReport> round_sessions_report();

// None on success, else the error text.
std::optional<std::string> start_money_round(std::string_view reason);
std::optional<std::string> ask_running_money_round(std::string_view text);

// The money_start command after the gate: done, or the error.
qm::Result<void> money_start(StateTables& tables, bool handover);

}  // namespace qm::desktop
