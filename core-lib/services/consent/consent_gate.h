// The consent gate: no coding agent starts work on a vault until the person
// has accepted, once, that the system's agents may work as them. The
// acceptance is the record "browser-handover.json" in the vault's settings
// folder, counted only with its seal (acceptance_record.h); until it holds
// one, every start is refused and the consent card ("may-i-work-as-you") is
// put on the person's question queue.
//
//   if (auto refused = consent_gate(vault); !refused) return refused.error();
//   if (auto reply = consent_gate_response(vault)) return json_reply(*reply);
//
// An answer on the card counts only when the system's own answer path left a
// receipt of it as the person's (answer_receipts.h): an agent that writes
// "answered" into the card grants nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/json_value.h"
#include "core-lib/services/consent/acceptance_record.h"
#include "decisions/agent_acceptance.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::string_view kConsentCardSlug = "may-i-work-as-you";
inline constexpr std::string_view kConsentProduct = "Tallyfern";
inline constexpr std::string_view kConsentPending = "consent-pending";
inline constexpr std::string_view kConsentLogKey = "consent_gate.refused";
// The product's terms page, linked from the card.
inline constexpr std::string_view kProductTermsUrl = "https://tallyfern.app/legal/terms";
// A card answered or dismissed less than this long ago is not raised again.
inline constexpr long long kConsentCardQuietSeconds = 86400;

// The sentence a refused start answers with.
std::string consent_refusal_text();

// True when the vault's acceptance record holds an acceptance sealed by the
// person's programs (read_persons_acceptance_record): one planted in the file
// by anything else grants nothing.
bool browser_handover_accepted(const std::filesystem::path& vault);

// Nothing when an agent may start; else the refusal, after raising the card.
Result<void> consent_gate(const std::filesystem::path& vault);

// The gate as an HTTP reply: none when it passes, else
// {"ok": false, "refused": "consent-pending", "error": <refusal>}.
std::optional<json::Value> consent_gate_response(const std::filesystem::path& vault);

// <registry>/<active identity>/questions/may-i-work-as-you.md of the
// configured vault; none when the configuration does not load, names another
// vault (warned) or no active identity.
std::optional<std::filesystem::path> consent_card_path(const std::filesystem::path& vault);

// The card's whole text: front matter, then the "# Question" body.
std::string consent_card_text(const decisions::AcceptanceCardTexts& texts, std::string_view asked_at);

// Writes the card as open unless it is open already or was answered or
// dismissed less than a day ago. Never fails; problems are logged.
void put_consent_card_on_queue(const std::filesystem::path& vault);

// Turns an answered consent card into the acceptance record. True only when
// this call recorded an acceptance: the card is the consent card, answered
// with its accept label, not recorded before, and the answer path's receipt
// says the person gave that answer.
// The answer must name the daemon's record of the card (granting_cards.h),
// and the acceptance is written before the card's stamp and the receipt's
// use, so a stop in between records the same acceptance again.
bool record_consent_answer(const std::filesystem::path& card, const std::filesystem::path& vault);
// As record_consent_answer, with the failure to write the record.
Result<bool> settle_consent_answer(const std::filesystem::path& card, const std::filesystem::path& vault);

// While the person has not accepted, the consent card the daemon raised
// stays in Questions: a card file rewritten so that it no longer shows the
// daemon's record, set aside, or removed, is written again from that
// record (logged). An answer the person gave, or one held for them to
// confirm, is left to the answer passes. Nothing once consent is given or
// before a card was raised. Says whether the card was written again.
bool keep_consent_card_asked(const std::filesystem::path& vault);

// When the vault holds an acceptance and its consent card is still open, the
// card is marked dismissed by the application, so the queue stops showing it.
// Without one, an open card that asks in another language than the person's
// chosen one is raised again in theirs.
void settle_consent_card(const std::filesystem::path& vault);

}  // namespace qm::services
