// The person's answers to round-permission cards: "Allow" writes the card's
// rules into the agent's local settings and moves the ledger entry to
// `allowed`, "Never" moves it to `never`, anything else is "Not now" and
// keeps the same rules off the queue for twelve hours. The card is then
// stamped with the outcome, so a second call only reports it.
//
//   auto outcome = answer_round_permission_card(vault, card, "Allow", "app");  // the person, through the app
//   auto again = apply_round_permission_answer(vault, card);                   // the stamped outcome
//
// Rules a caller must know:
// - An answer is applied only when it is the person's: answered by nobody or
//   "user", and recorded by the system's own answer path (its receipt, see
//   services/answer_receipts.h), given to the card the daemon raised (its
//   record, services/granting_cards.h). An answer an agent wrote into the
//   card, or one given to a card that showed other words, grants nothing, is
//   logged, and leaves the card unstamped.
// - The grant is written first (the ledger, then the rules, then the card's
//   stamp) and the person's receipt marked used last; a stop in between
//   leaves a receipt that applies the same grant again. A ledger that cannot
//   be saved grants nothing and stamps nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/permission_card.h"
#include "platform/error.h"

namespace qm::services::round_permissions {

struct AnswerOutcome {
  std::string what;
  std::vector<std::string> rules;
  decisions::PermissionAnswer answer = decisions::PermissionAnswer::not_now;
  bool applied = false;
  friend bool operator==(const AnswerOutcome&, const AnswerOutcome&) = default;
};

// "Allow", "NotNow" or "Never": the answer's name in log lines.
std::string_view answer_name(decisions::PermissionAnswer answer);

// "allow" (Allow, applied), "allow_failed" (Allow, not applied), "not_now",
// "never"; any other text gives none.
std::optional<std::pair<decisions::PermissionAnswer, bool>> parse_round_permission_outcome(std::string_view text);

std::optional<AnswerOutcome> apply_round_permission_answer(const std::filesystem::path& vault,
                                                           const std::filesystem::path& card);
// As apply_round_permission_answer, with the failure that kept the answer
// from being applied (the ledger not readable or not saved).
Result<std::optional<AnswerOutcome>> settle_round_permission_answer(const std::filesystem::path& vault,
                                                                    const std::filesystem::path& card);

// The note delivered into the live round that was refused, with the answer.
std::optional<std::pair<std::string, decisions::PermissionAnswer>> round_permission_answer_message(
    const std::filesystem::path& vault, const std::filesystem::path& card);

// The system's answer path for the person: writes the answer into the card
// with its receipt, then applies it.
Result<std::optional<AnswerOutcome>> answer_round_permission_card(const std::filesystem::path& vault,
                                                                  const std::filesystem::path& card,
                                                                  std::string_view answer,
                                                                  std::optional<std::string_view> via);

}  // namespace qm::services::round_permissions
