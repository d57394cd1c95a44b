// A card sent back with "Something's off?": the reasons a card offers, the
// send-back written into the card (front matter and an appended section),
// the acknowledgement shown afterwards and the report for the product team;
// and lists joined into one phrase with a language's words.
//
//   SendBack s{.reasons = {OffReason::misunderstood}, .comment = "wrong year"};
//   auto next = apply_send_back(card, s, now, locale);   // absent: nothing picked
//   std::string ack = send_back_hints(s, locale);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/something_off.h"
#include "decisions/text_tables.h"

namespace qm::decisions {

struct SendBack {
  std::vector<OffReason> reasons;      // as the page sent them
  std::optional<std::string> comment;  // counts when not blank, used trimmed
  std::optional<std::string> quote;    // counts when not blank, used trimmed
  bool to_team = false;
};

// All seven reasons in their fixed order; `writing_ai` only for a card
// whose `copy` field is set.
std::vector<OffReason> something_off_reasons(bool copy);

// "a", "a and b", "a, b and c" in the words of group "firstrun".
std::string join_settled_list(const std::vector<std::string>& items, const TextLocale& locale);

// What the send-back command answers when `apply_send_back` gives nothing.
inline constexpr std::string_view kNothingToSendBack = "nothing picked, or the card has no frontmatter";

// The card's text with the send-back written in, or nothing when no reason
// was picked or the card has no front matter. Only `not_relevant` dismisses
// the card; any other reason answers it.
std::optional<std::string> apply_send_back(std::string_view card, const SendBack& send_back, std::string_view now,
                                           const TextLocale& locale);

std::string send_back_hints(const SendBack& send_back, const TextLocale& locale);

// The problem report (kind "something-off") for the product team, with the
// card's text cut to 12,000 characters.
std::string send_back_report_text(const SendBack& send_back, std::string_view card);

}  // namespace qm::decisions
