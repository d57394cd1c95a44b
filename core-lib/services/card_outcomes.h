// What settled each card, as its writers noted it where no round writes the
// cards: the card file alone cannot say, since any program can put an older
// copy of it back (a sync tool, `git checkout`, a round) and so undo an
// answer or a dismissal that was told as taken. Every writer that answers or
// dismisses a card notes it here under the card's lock, before the card's
// rename; the person's own answers are told by their receipts
// (answer_receipts.h), which this record never replaces.
//
//   note_card_outcome(vault, {slug, created, "dismissed", "claude", at, "", "stale"});
//   auto settled = card_outcome_of(vault, slug);
//   if (settled && settled->created == card_created(text)) ... refuse a second writer
//
// Also kept here: the times at which the daemon or the tools that ask raised
// a card, so that a card of the same slug with another creation time is told
// a new question only when it was asked, never because a file said so.
//
// Files: <private folder>/card-outcomes/<vault key>/<slug>.json and
// <slug>.asked (the creation times asked, one a line).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/error.h"

namespace qm::services {

struct CardOutcome {
  std::string slug;
  std::string created;  // the card's creation time (card_created)
  std::string status;   // "answered" or "dismissed"
  std::string by;       // the writer's name: "user" for the person
  std::string at;       // when, as the card was stamped
  std::string answer;   // for an answer
  std::string reason;   // for a dismissal, when one was given
  friend bool operator==(const CardOutcome&, const CardOutcome&) = default;
};

// <private folder>/card-outcomes/<vault key>; none without a configuration folder.
std::optional<std::filesystem::path> card_outcomes_dir(const std::filesystem::path& vault);

// The last outcome noted for the card `slug`; none when none is kept.
std::optional<CardOutcome> card_outcome_of(const std::filesystem::path& vault, std::string_view slug);

// Notes `outcome` (replacing the one kept for its slug). Fails for a slug
// that is not a plain file name, or when it cannot be written.
Result<void> note_card_outcome(const std::filesystem::path& vault, const CardOutcome& outcome);

// Forgets the outcome of `slug` while it is `outcome` (a write that failed
// after its note, or an answer given back to the person).
void forget_card_outcome(const std::filesystem::path& vault, const CardOutcome& outcome);
void forget_card_outcome(const std::filesystem::path& vault, std::string_view slug);

// The slugs an outcome is kept for.
std::unordered_set<std::string> slugs_with_outcomes(const std::filesystem::path& vault);

// Notes that the card `slug` was raised at `created` by the daemon or a tool
// that asks. Best effort: a card whose asking is not noted is taken, when
// the person answered its slug before, as that card rewritten.
void note_card_asked(const std::filesystem::path& vault, std::string_view slug, std::string_view created);

// Whether the card `slug` was noted as raised at `created`.
bool card_asked_at(const std::filesystem::path& vault, std::string_view slug, std::string_view created);

}  // namespace qm::services
