// The work-streams pass of the round scheduler: which workstream rounds
// should start now, and one open "Keep working" card for every idle stream.
// It starts nothing itself; the caller starts a round of cadence
// "workstream" for each name it returns.
//
//   auto start = work_streams_pass(vault, edition_in_force(), questions, local_now(), {.live_round = live});
//
// Only the Hearthly edition runs work streams, and only once the person has
// accepted agent work and ticked "Keep each of my work streams moving" on a
// business help list.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/setup/setup_parts.h"
#include "core-lib/services/areas/stream_rounds.h"
#include "base/edition.h"

namespace qm::services {

// What the pass asks of the world beyond the vault.
struct WorkStreamsPassHooks {
  // True when a live round of cadence "workstream" for that workstream exists.
  std::function<bool(std::string_view workstream)> live_round;
  // The current time, for the UTC stamps the pass writes on cards.
  std::function<std::chrono::sys_seconds()> utc_now = [] {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  };
  // A UTC instant (seconds since 1970) in local time; the process's zone by default.
  std::function<LocalTime(std::int64_t)> to_local;
};

// `now` is the local date and time the scheduler's pass runs at: it names
// the Keep working card ("%Y%m%d%H%M") and measures the minutes since an answer.
std::vector<std::string> work_streams_pass(const std::filesystem::path& vault, base::Edition edition,
                                           const std::optional<std::filesystem::path>& questions_folder,
                                           const LocalTime& now, const WorkStreamsPassHooks& hooks);

// Where a card stands for the pass. An answer counts as the person's only
// when `answered_by` is empty or "user", it has no `off_reasons` and it does
// not begin with "Something's off"; any other answer is `other`.
struct CardAnswerState {
  enum class Kind { none, open, answered, other };
  Kind kind = Kind::none;
  std::int64_t minutes_since_answer = 0;  // whole minutes; very large when unreadable
  bool picked_up = false;
};
CardAnswerState card_answer_state(const VaultCard* card, const LocalTime& now,
                                  const std::function<LocalTime(std::int64_t)>& to_local);

// Sets `picked_up_at` to now and writes the card in place; a failure is logged.
void mark_card_taken(const VaultCard& card, std::chrono::sys_seconds now);

}  // namespace qm::services
