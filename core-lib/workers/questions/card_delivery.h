// Carrying the person's answer on a question card into the round that asked:
// typing it into the round's live session, or naming the round to start
// again when none is live; and the stamps that record on the card which run
// took the answer.
//
//   std::set<std::string> handled;
//   DeliveryEffects effects = default_delivery_effects();
//   if (auto revive = deliver_card_answer(card, handled, effects)) revive_later(*revive, card);
//
// Rules a caller must know:
// - Only the person's answer (given through the person's channel, with its
//   receipt) or the person's setting aside (status dismissed, dismissed_by
//   "user") of a card asked by "dreamer:<cadence>" is carried; each card once
//   per handled set, and never again once `picked_up_at` is on it.
// - An answer without a receipt (written into the file by a round, or synced
//   from the phone) is not typed and not marked handled: it is held for the
//   person to confirm, and carried by a later pass once confirmed.
// - An answer is carried for 31 minutes after it was given, counted from the
//   later of the answer and the start of the delivering watcher (so an answer
//   given while the daemon was down is not dropped), and only within 7 days.
// - Every card change goes through the one card writer (decisions/card_file.h).
// - Before an answer is typed, the card names the session (`typing_into`);
//   `picked_up_at` follows once it was typed. A card that names its session
//   but was never stamped (the daemon stopped in between) is stamped when
//   the session's agent log shows the answer, and typed again otherwise,
//   after its input line was cleared of any text typed and not sent.
// - A card that names no session, whose live session was started with its
//   answer in the revive prompt (the daemon stopped before the stamp), is
//   stamped as taken by that session and not typed again.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/permission_card.h"
#include "platform/error.h"

namespace qm::workers::questions {

inline constexpr std::string_view kWatcherLog = "quillmoor::workers::questions_watcher";

// The round an answer belongs to when no live session holds it.
struct RevivalRequest {
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> slug;
  friend auto operator<=>(const RevivalRequest&, const RevivalRequest&) = default;
};

// The outside world of a delivery; the real tmux and clock by default.
struct DeliveryEffects {
  std::function<Result<std::vector<std::string>>()> list_round_sessions;
  std::function<Result<void>(std::string_view session, std::string_view text)> send_text;
  std::function<std::chrono::system_clock::time_point()> now;
  // Whether the session's agent already received this text (none when that
  // cannot be known), and the clearing of its input line: together they
  // settle a typing that a stop of the daemon cut short.
  std::function<std::optional<bool>(std::string_view session, std::string_view text)> was_told;
  std::function<void(std::string_view session)> clear_input;
  // The pause before the log is read a second time, when it lacks the text
  // of a cut-short typing (none: read once).
  std::function<void()> settle;
  // Whether the session was started with this text in its revive prompt
  // (none when that cannot be known): a revive cut short before its stamp.
  std::function<std::optional<bool>(std::string_view session, std::string_view text)> started_with;
  // Answers given before this moment were given while no watcher ran; their
  // delivery limit counts from here.
  std::chrono::system_clock::time_point watcher_started{};
};
DeliveryEffects default_delivery_effects();

// The round slug a card's round carries in its session name: the card's
// `workstream` or `studio` for those cadences (exactly as written), else its
// `books`, trimmed; each only when it is a valid slug.
std::optional<std::string> card_round_slug(std::string_view cadence, const std::optional<std::string>& studio,
                                           const std::optional<std::string>& workstream,
                                           const std::optional<std::string>& books);

// The vault a card under <vault>/Registry belongs to; none elsewhere.
std::optional<std::filesystem::path> vault_of_card(const std::filesystem::path& card);

// Whether the answer the card holds is the person's: given through the
// person's channel, with its receipt. A card file says "answered_by: user"
// however it was written, by a round or synced from the phone, so what the
// file says is not enough. A receipt used by the grant it carried still
// counts here: passing the answer on grants nothing.
bool answered_by_the_person(const std::filesystem::path& card, std::string_view card_text);

// For an answered round-permission card under <vault>/Registry: applies the
// answer and gives the message for the round and the answer's kind.
std::optional<std::pair<std::string, decisions::PermissionAnswer>> apply_permission_card_answer(
    const std::filesystem::path& card);

// The message that tells a round about one answered card (the permission
// message, the "Something's off" message, or the answer message).
std::optional<std::string> card_answer_message(const std::filesystem::path& card);

// The first words of the prompt of a round started for answers.
inline constexpr std::string_view kRevivePromptHead =
    "You were started because the person answered a question; their answer is below and is their instruction for "
    "this run.";

// "You were started because the person answered a question; ..." with each
// card's message; none when no card gives one.
std::optional<std::string> revive_prompt(const std::vector<std::filesystem::path>& cards);

// Sets the fields (values written as given) through the card writer; a card
// without front matter is left alone. A failed write is logged.
Result<void> set_card_fields(const std::filesystem::path& card,
                             const std::vector<std::pair<std::string, std::string>>& fields);

// Stamps `picked_up_at` (when the card has none) and, with a session,
// `taken_by_run` and `taken_on` (and `picked_up_by` when the answer was
// typed into that session), in one write.
void stamp_picked_up(const std::filesystem::path& card, const std::optional<std::string>& session,
                     std::chrono::system_clock::time_point now, bool typed = true);

// The process-wide list of cards whose typing into a live session failed.
void note_failed_delivery(const std::filesystem::path& card);
std::vector<std::filesystem::path> take_failed_deliveries();

// Types the card's answer into the round's live session, or gives the round
// to start again (see the rules above).
std::optional<RevivalRequest> deliver_card_answer(const std::filesystem::path& card, std::set<std::string>& handled,
                                                  const DeliveryEffects& effects);

// "2026-05-01T09:30:12Z".
std::string utc_seconds_text(std::chrono::system_clock::time_point at);

}  // namespace qm::workers::questions
