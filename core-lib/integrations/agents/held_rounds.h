// Rounds held back instead of run: a monthly round while the photos of its
// month are still being described, and a round whose session the sweeper had
// to end, waiting for a retry. One process-wide list mirrored to
// "held-rounds.json" in the vault's cache folder.
//
//   hold_round_for_session(name, "stalled", "stopped moving", now);   // sweeper
//   for (const HeldRound& h : due_held_rounds(now)) revive(h);         // later
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/held_round.h"

namespace qm::agents {

using models::HeldRound;

struct CaptionProgress {
  std::uint32_t left = 0;
  std::uint32_t total = 0;
  std::int64_t now = 0;
};

enum class CaptionsHoldVerdict { still_held = 0, progressing = 1, all_described = 2, gave_up = 3, not_held = 4 };

std::filesystem::path held_rounds_path();
std::int64_t retry_delay(std::uint32_t attempts);
bool matches_round(const HeldRound& hold, std::string_view cadence, const std::optional<std::string>& period,
                   const std::optional<std::string>& map);

void hold_round(std::string_view cadence, std::string_view period, CaptionProgress progress);
void release_held_round(std::string_view cadence, std::string_view period);
CaptionsHoldVerdict check_captions_hold(std::string_view cadence, std::string_view period, CaptionProgress progress);
bool hold_round_for_session(std::string_view session, std::string_view reason, std::string_view line, std::int64_t now);
void clear_hold_for_session(std::string_view session);
std::vector<HeldRound> due_held_rounds(std::int64_t now);
std::vector<HeldRound> held_rounds_snapshot();
void reload_held_rounds();

}  // namespace qm::agents
