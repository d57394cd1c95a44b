// The person's notes to rounds: typed into the round's live session when
// one runs and can take it (live_session_notes.h), else queued and delivered
// later by the note-queue drain (its own thread, a pass every 10 s), which
// types a note into the round's live session or starts the round with it.
//
//   TriggerOutcome said = trigger_round({.cadence = "weekly", .note = "look at March"});
//   if (said.ok()) log(said.text);  // what happened, in the person's words
//   start_note_queue_drain();   // once per daemon
//
// Everything here blocks on tmux: callers on the async runtime run it as
// blocking work.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/integrations/agents/live_session_notes.h"
#include "core-lib/integrations/agents/queued_notes.h"
#include "core/models/life_records.h"
#include "platform/error.h"

namespace qm::agents {

struct RoundTrigger {
  std::string cadence;  // "narrative" when empty
  std::optional<std::string> period = std::nullopt;
  std::optional<std::string> map = std::nullopt;
  std::optional<std::string> books = std::nullopt;
  std::optional<std::string> note = std::nullopt;
  bool from_queue = false;
  // The note was sent by a round, not written by the person.
  bool note_from_round = false;
  // The page the note is about; else the one the note names ("About <page>.md: ...").
  std::optional<std::string> about = std::nullopt;
  std::optional<models::EraRef> selected_era = std::nullopt;
  // A monthly round started when its photos are described: it keeps its hold.
  bool after_captions = false;
  // How long the reply waits for a new round to start ("starting" after).
  std::chrono::milliseconds answer_within = std::chrono::seconds(20);
};

// What a trigger did.
struct TriggerOutcome {
  enum class What {
    refused,          // nothing asked of a round: no configuration, no such map, no period
    consent_pending,  // the consent gate refused: `text` is its refusal
    not_started,      // the launcher failed
    starting,         // the round did not start within the wait; it still may
    started,
    delivered,        // the note went into the round's live session
    already_running,  // no note, and the round runs
    held,             // the round is finishing: the note waits for the next one
    queued,           // the round is busy: the note waits for it
    not_delivered,    // a queued note the round's live session could not take
  };
  What what = What::refused;
  // The round as the trigger read it; absent when it was refused before.
  std::optional<std::string> cadence = std::nullopt;
  std::optional<std::string> map = std::nullopt;
  // The live session the trigger found.
  std::optional<std::string> session = std::nullopt;
  // The message when it went well, else the error, as the person reads it.
  std::string text;

  bool ok() const;
};

// The outcome's word ("already-running", "not-delivered", ...); empty for a
// refusal, which has none.
std::string_view trigger_outcome_word(TriggerOutcome::What what);

// Hands the note to the round's live session, or starts the round with the
// note as its instruction (through the launcher, waiting a bounded time for
// it).
TriggerOutcome trigger_round(const RoundTrigger& trigger);

// One pass of the drain over the due notes.
void drain_note_queue(std::int64_t now);
// The drain's thread: a pass at once, then one every `poll` (the daemon's is
// 10 s). A second call starts nothing.
void start_note_queue_drain(std::chrono::milliseconds poll);

}  // namespace qm::agents
