// Receipts of answers given through the system's own answer path.
//
// A round of an agent can write vault files, so it could write "Allow" or
// "yes" into a card itself. A card's answer counts as the person's only when
// the answer path of the daemon or the desktop application left a receipt
// for it: a small JSON file in <settings folder>/answer-receipts/<slug>.json,
// a folder agents are kept out of.
//
//   record_answer_receipt(vault, "may-i-work-as-you", "I accept — run", "user", "queue");
//   auto receipt = answer_receipt_for(vault, "may-i-work-as-you");
//   if (receipt && receipt->by == kAnsweredByPerson) ...
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services {

// `by` of an answer the person gave.
inline constexpr std::string_view kAnsweredByPerson = "user";

struct AnswerReceipt {
  std::string slug;
  std::string answer;
  std::string by;
  std::string via;
  std::string at;  // UTC, "%Y-%m-%dT%H:%M:%SZ"
  friend bool operator==(const AnswerReceipt&, const AnswerReceipt&) = default;
};

// <settings folder>/answer-receipts.
std::filesystem::path answer_receipts_dir(const std::filesystem::path& vault);

// Writes (replaces) the receipt of the card `slug` atomically, stamped now.
// Fails for a slug that is not a plain file name.
Result<void> record_answer_receipt(const std::filesystem::path& vault, std::string_view slug, std::string_view answer,
                                   std::string_view by, std::string_view via);

// The receipt of the card `slug`; none when there is none, it cannot be read,
// it is not a receipt, or it names another card.
std::optional<AnswerReceipt> answer_receipt_for(const std::filesystem::path& vault, std::string_view slug);

}  // namespace qm::services
