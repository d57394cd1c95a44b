// The card pass: takes the refused-request log whole and turns each refusal
// into a question card that asks the person whether unattended rounds may do
// it from now on, with the rules that would allow it.
//
//   size_t raised = raise_round_permission_cards(vault, questions, locale_chain("en"), true, refusing_round);
//
// Rules a caller must know:
// - Nothing is offered that would give rounds too much (every command or
//   file, the administrator, deleting folders, credential stores, the
//   permission settings), nor what is already allowed, refused for good,
//   still open on a card, or put off less than twelve hours ago.
// - The ledger is read before the log is taken: while the ledger cannot be
//   read the log stays where it is, so no refusal is dropped.
// - One rule set gives one card (its slug comes from the rules), so a second
//   refusal of the same kind finds the first card.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/text_tables.h"

namespace qm::services::round_permissions {

// The round whose agent session was refused: its multiplexer session name
// and, when that name parses as a round's, its cadence, period and slug.
struct RefusingRound {
  std::string session;
  std::optional<std::string> cadence;
  std::optional<std::string> period;
  std::optional<std::string> slug;
};

// Finds the round of an agent session id; none when it is not known.
using RoundLookup = std::function<std::optional<RefusingRound>(std::string_view agent_session_id)>;

std::size_t raise_round_permission_cards(const std::filesystem::path& vault, const std::filesystem::path& questions,
                                         const decisions::TextLocale& locale, bool tag_books,
                                         const RoundLookup& round_of = {});

// The ledger's cards still asked about that the daemon keeps no record of
// (raised before it kept them): written again from the ledger, which rounds
// cannot write, with their record, so the person is asked again. A card put
// off less than twelve hours ago waits. The number of cards written.
std::size_t raise_unrecorded_round_permission_cards(const std::filesystem::path& vault,
                                                    const std::filesystem::path& questions,
                                                    const decisions::TextLocale& locale);

}  // namespace qm::services::round_permissions
