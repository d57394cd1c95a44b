// Typing the person's note into a round's live session, and finding that
// session. Every typing of a note, from anywhere, holds
// live_session_note_lock, so two notes are never typed into panes at once.
//
//   if (auto session = find_live_round_session("weekly", std::nullopt, std::nullopt))
//     auto typed = type_note_into_session(*session, "look at March");
//
// Both block on tmux: callers on the async runtime run them as blocking work.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::agents {

// The log target of the delivery of the person's notes.
inline constexpr std::string_view kNoteDeliveryLog = "quillmoor::integrations::claude::notes";

// What a note of the person starts with wherever it reaches an agent: typed
// into a live session, or as the instruction of a round started for it.
inline constexpr std::string_view kUserNotePrefix = "[Note from the user] ";
// What a note another round sent (`send_dreamer_message`) starts with: an
// agent's words never reach another agent as the person's.
inline constexpr std::string_view kRoundNotePrefix = "[Note from a round] ";
// The `from` of a queued note that a round sent.
inline constexpr std::string_view kRoundNoteSource = "round";

std::mutex& live_session_note_lock();

// Types "<prefix><note>" into the session, under the lock, and marks the
// note typed for the stall watch.
Result<void> type_note_into_session(std::string_view session, std::string_view note,
                                    std::string_view prefix = kUserNotePrefix);

// The newest session of this vault for the round: the
// cadence read as session names read it ("map-scan" is "growth-round"), the
// maps equal or both absent, the periods equal when both are given. Callers
// look at its done file themselves (a finishing round).
std::optional<std::string> find_live_round_session(std::string_view cadence, const std::optional<std::string>& period,
                                                   const std::optional<std::string>& map);

class ReadyTmuxClient;
// find_live_round_session through a tmux client that stays connected after
// its listing, ready to make the round's session when none is live (handed
// to the session start in RoundRequest): the pane then starts without a
// client's own start in front of it. `client` is none where the listing
// went the usual way; dropped unused, it runs nothing.
struct LiveRoundLook {
  std::optional<std::string> live;
  std::shared_ptr<ReadyTmuxClient> client;
};
LiveRoundLook look_for_live_round_session(std::string_view cadence, const std::optional<std::string>& period,
                                          const std::optional<std::string>& map);

}  // namespace qm::agents
