// What the desktop's acceptance commands decide over the acceptance record
// (agent_acceptance.h): whether to go on, ask or hold back for a question,
// the record after the person accepts or declines, and the card's copy as
// the page draws it.
//
//   auto decision = acceptance_decision("login:portal", record);   // proceed, present or withheld
//   auto next = decline_acceptance(record, "login:portal");
//   json::Value copy = acceptance_copy(0, false, terms_url, locale);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "decisions/agent_acceptance.h"
#include "decisions/text_tables.h"

namespace qm::decisions {

// The acceptance asked before a period close, when no question card is
// involved; a decline without a slug is recorded under it.
inline constexpr std::string_view kGeneralAcceptanceSlug = "setup:browser-check";

enum class AcceptanceDecision { proceed, present, withheld };

// "proceed", "present" or "withheld".
std::string_view acceptance_decision_name(AcceptanceDecision decision);

// proceed when the record holds an acceptance; withheld when the slug (none:
// the general slug) is among its declined ones; present otherwise, also
// without a record.
AcceptanceDecision acceptance_decision(std::optional<std::string_view> slug,
                                       const std::optional<AcceptanceRecord>& record);

// The record with the acceptance stamped `stamp` for the slug (none: the
// general slug) and the question's text; an earlier acceptance stands.
AcceptanceRecord accept_acceptance(const std::optional<AcceptanceRecord>& record, std::string_view stamp,
                                   std::optional<std::string_view> slug, std::optional<std::string_view> question_text);

// The record with the slug (none: the general slug) among its declined ones,
// once.
AcceptanceRecord decline_acceptance(const std::optional<AcceptanceRecord>& record,
                                    std::optional<std::string_view> slug);

// The card's texts as the page draws them: mode 0 for a sign-in question a
// round raised (the person may hold back and fetch the file), 1 for the
// acceptance before a close (declining ends the application). Keys:
// `opening`, `points` (the paragraphs), `withhold_index` (the place of the
// holding-back paragraph in `points`, -1 when there is none), `terms` (runs
// of `text`, a linked run with its `url`), `accept_label`, `decline_label`,
// `decline_answer` (empty when declining ends the application), `provider`
// and `product`.
json::Value acceptance_copy(int mode, bool provider_is_openai, std::string_view product, std::string_view product_terms,
                            const TextLocale& locale);

}  // namespace qm::decisions
