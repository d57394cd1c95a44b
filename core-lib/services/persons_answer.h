// The system's own answer path for the person: the answer goes into the card
// through the card writer and its signed receipt is recorded
// (answer_receipts.h), so that later readers can tell the person's answer
// from one an agent, or any other writer of the vault, put into the file.
//
//   auto recorded = record_persons_answer(vault, card, "Allow", "app");   // the daemon, on the person's channel
//   if (answer_is_the_persons(vault, card_text)) { ... grant, once ... }
//
// Rules a caller must know:
// - Only the daemon calls record_persons_answer, for a request that came
//   through the person's channel; nothing a round can reach leads to it.
// - answer_is_the_persons is true at most once for one receipt: the first
//   call that finds it valid marks it used. Call it where the grant happens,
//   once.
// - An answer on a granting card without a valid receipt grants nothing:
//   hold_unreceipted_answer records who the card says answered and marks the
//   answer for the person to confirm once (an answer synced from the phone
//   arrives that way); confirm_persons_answer is the confirmation, again
//   through the channel only.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core-lib/services/answer_receipts.h"
#include "platform/error.h"

namespace qm::services {

// Front-matter fields of an answer waiting for the person's confirmation:
// when it was noticed, and who the card says wrote it.
inline constexpr std::string_view kAnswerToConfirmField = "answer_needs_confirming";
inline constexpr std::string_view kAnswerWriterField = "answer_written_by";

// Writes status "answered", answered_by "user", answered_at (the receipt's
// time), answer and answered_via (when given) into the card, after its
// receipt; a mark that the answer waits for the person's confirmation is
// cleared (who wrote the answer before stays recorded). Fails when the card is missing or has no front matter or slug.
Result<AnswerReceipt> record_persons_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                            std::string_view answer, std::optional<std::string_view> via);

// True when the card's answer is the person's: answered by nobody or "user",
// and a valid, unused receipt of this vault for the card's slug, creation
// time, answer and answered_at. The receipt is used by this call.
bool answer_is_the_persons(const std::filesystem::path& vault, std::string_view card_text);

// As answer_is_the_persons, without using the receipt.
bool answer_has_persons_receipt(const std::filesystem::path& vault, std::string_view card_text);

// Whether the card's answer is one the person gave, with its valid receipt,
// used or not: for passing the person's words on (the questions watcher
// types them into the round that asked, again after a failed typing or a
// run that died), never for granting anything.
bool answer_was_the_persons(const std::filesystem::path& vault, std::string_view card_text);

// Marks an answered card whose answer grants nothing for the person to
// confirm, with who the card says answered; a card marked already is left as
// it is. Logs once per card.
void hold_unreceipted_answer(const std::filesystem::path& card, std::string_view card_text);

// The person confirms the answer the card holds: it is recorded with a new
// receipt (answered_via kept). Fails when the card is not answered.
Result<AnswerReceipt> confirm_persons_answer(const std::filesystem::path& vault, const std::filesystem::path& card);

// The cards of `questions` whose answer waits for the person's confirmation
// (marked, answered, and not applied yet), in file-name order.
std::vector<std::filesystem::path> answers_to_confirm(const std::filesystem::path& questions);

}  // namespace qm::services
