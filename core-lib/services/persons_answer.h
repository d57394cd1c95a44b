// The system's own answer path for the person: the answer goes into the card
// through the card writer and its receipt is recorded (answer_receipts.h),
// so that later readers can tell the person's answer from one an agent wrote.
//
//   auto recorded = record_persons_answer(vault, card, "Allow", "app");
//   if (answer_is_the_persons(vault, card_text)) { ... grant ... }
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core-lib/services/answer_receipts.h"
#include "platform/error.h"

namespace qm::services {

// Writes status "answered", answered_by "user", answered_at (the receipt's
// time), answer and answered_via (when given) into the card, after its
// receipt. Fails when the card is missing or has no front matter or slug.
Result<AnswerReceipt> record_persons_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                            std::string_view answer, std::optional<std::string_view> via);

// True when the card's answer is the person's: answered by nobody or "user",
// and a receipt of the person with the card's slug, answer and answered_at.
bool answer_is_the_persons(const std::filesystem::path& vault, std::string_view card_text);

}  // namespace qm::services
