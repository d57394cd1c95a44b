// The daemon's cards that grant something (a round permission, the consent
// to work as the person, a send that leaves the computer) as this
// application shows them. Rounds can write the vault, so a card file may be
// rewritten or another file may claim a granting card's slug; the daemon
// keeps its own record of each such card and gives it on the person's
// channel. Every card listed is held against those records: only the
// record's own file, still showing the record's words, is shown as the
// system's card, with the record's words; any other file that claims a
// granting slug or kind is left out and logged. What was shown, and the
// hash of it, stay here, not in the page: an answer names that hash, so it
// never goes to a card other than the one on the screen.
//
//   GrantingRecords records = granting_records();            // one channel exchange
//   CardCheck check = check_card(records, path, text);
//   if (check.listed == Listing::systems) remember_shown(app.tables, *check.record);
//   ...
//   auto hash = shown_hash_for_answer(app.tables, slug);      // at answer time
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "core-lib/services/granting_cards.h"
#include "decisions/rule_reading.h"
#include "desktop-app/dispatch/app_context.h"
#include "platform/error.h"

namespace qm::desktop {

// The bytes a send's card would send, as the daemon gave them with its
// record: held only when they are the bytes the record's hash names.
struct HeldPayload {
  bool held = false;
  std::string bytes;      // the first of them, as text
  std::int64_t size = 0;  // how many there are
  friend bool operator==(const HeldPayload&, const HeldPayload&) = default;
};

struct GrantingRecords {
  bool known = false;  // false: the daemon did not answer, nothing can be checked
  std::vector<services::GrantingCard> cards;
  std::vector<HeldPayload> payloads;  // beside `cards`, one each
  const services::GrantingCard* of(std::string_view slug) const;
  const HeldPayload* payload_of(std::string_view slug) const;
};

// A send's payload as the daemon's record of `record` gives it in `item`;
// bytes given whole are held only when they hash to what the record grants.
HeldPayload held_payload_of(const json::Value& item, const services::GrantingCard& record);

// What answering the card grants, from the daemon's record, as a card shows
// it first: the rules (each in pieces, letters of a script their word does
// not mix marked), the consent terms and label accepted, a send's bytes or
// a bill's words, what the round asked for, which round, when, and then the
// round's own description of it.
struct GrantView {
  std::optional<std::string> accept;  // a consent card's label accepted
  std::string asked_at;
  // The app's own name, for a card the app itself asks (the consent card),
  // so that such a card is never told as asked by some round.
  std::optional<std::string> asked_by_app;
  std::optional<std::string> asked_for, bill;
  std::string kind;
  std::optional<std::string> payload;  // a send's bytes held, as text
  std::optional<bool> payload_cut, payload_held;
  std::optional<std::string> payload_sha256, round, round_words;
  std::optional<std::vector<std::vector<decisions::RulePiece>>> rules;
  std::optional<std::string> terms;
};
GrantView grant_view(const services::GrantingCard& record, const HeldPayload* payload);

// A request on the person's channel: its name and the members it takes; a
// member it does not take is left out.
struct PersonsRequest {
  std::optional<std::string> answer, card, reason;
  std::string request;
  std::optional<std::string> question_sha256, shown_sha256, via;
};

// The daemon's records through the person's channel (`channel` names the
// socket; the default one when none).
GrantingRecords granting_records(std::optional<std::filesystem::path> channel = std::nullopt,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

enum class Listing {
  plain,        // claims nothing that grants: listed as it reads
  systems,      // the daemon's own card showing the record's words
  not_systems,  // claims a granting card it is not, or a rewritten one: never listed
};

struct CardCheck {
  Listing listed = Listing::plain;
  const services::GrantingCard* record = nullptr;  // for systems
};

// Where the card file at `card` with `text` stands against `records`. A
// link is never a card. A card left out is logged (once per file and why).
CardCheck check_card(const GrantingRecords& records, const std::filesystem::path& card, std::string_view text);

// Whether the words a listing read from the card file as YAML (its question
// and note) are the record's, so that the page may show them: the record
// holds each as its front-matter line reads, and a line YAML reads on over
// more lines, or reads otherwise, shows something the daemon did not ask.
bool reads_as_recorded(const services::GrantingCard& record, std::string_view question,
                       const std::optional<std::string>& note);

// What this run showed of granting cards: the record's hash by slug, kept
// in the application's state tables.
void remember_shown(StateTables& tables, const services::GrantingCard& record);

// The hash to answer `slug` with: none for a card that grants nothing; the
// hash shown when the daemon's record still holds exactly that and (with
// `file_too`, for a card the person answers from its listing) its file still
// shows it; else the failure, the text for the person. A written answer the
// person confirms was shown from the daemon's list of them, in the record's
// words, whatever its file now says.
// A refusal because the card is not the one on show begins with
// kCardChangedRefusal; one because another answer reached it first,
// kCardAnsweredRefusal; one because its text can never take an answer,
// kCardFaultyRefusal: the screens tell each in the person's words, the rest
// of the text going to the log. A card no longer there is told with the
// fixed text kNoOpenCard and its slug. One refused because the daemon
// cannot use the settings file begins with kSettingsUnusableRefusal, and
// the screens tell the daemon's words after it (which file, and why).
inline constexpr std::string_view kCardChangedRefusal = "the card changed since it was shown: ";
inline constexpr std::string_view kCardAnsweredRefusal = "the card was answered already: ";
// Who settled the card first, when the refusal says: the person themselves
// (answered, or set aside), or an agent that dismissed it; the agent's
// reason, when it gave one, follows kDismissedByAgentRefusal on the line
// after, as the daemon quoted it.
inline constexpr std::string_view kAnsweredByYouRefusal = "the person answered the card already: ";
inline constexpr std::string_view kDismissedByYouRefusal = "the person set the card aside already: ";
inline constexpr std::string_view kDismissedByAgentRefusal = "an agent dismissed the card: ";
// Another program held the card's lock for the whole of a press's wait.
inline constexpr std::string_view kCardBusyRefusal = "another program is writing the card: ";
inline constexpr std::string_view kCardFaultyRefusal = "the card cannot take an answer: ";
inline constexpr std::string_view kNoOpenCard = "no open card with slug ";
// A press on a card the person answered a moment before in another window:
// this line, then the time of that answer on the next (UTC, as its receipt
// gives it), which the page words in the person's language.
inline constexpr std::string_view kAnsweredInAnotherWindow = "the person answered the card in another window";
// A press after the vault's folder moved, or was renamed, since the cards
// were shown: no card of it can be found where it was.
inline constexpr std::string_view kVaultMovedRefusal = "the vault folder moved since the card was shown";
// A press on a card that claims to grant something the daemon of this
// computer never asked: another computer's daemon that shares the vault
// raised it (or a forger did; the daemon cannot tell which). Only there can
// it be answered.
inline constexpr std::string_view kNotRaisedHereRefusal = "the card was not raised by this computer's daemon";
inline constexpr std::string_view kSettingsUnusableRefusal = "the daemon cannot use the settings: ";
enum class ShownFrom { listing, answers_to_confirm };
qm::Result<std::optional<std::string>> shown_hash_for_answer(
    StateTables& tables, const std::string& slug, std::optional<std::filesystem::path> channel = std::nullopt,
    ShownFrom from = ShownFrom::listing);

// One exchange on the person's channel; a reply with "ok" false is the
// failure with its "error", no reply at all the failure kChannelUnreachable
// (which the page tells as the daemon not answering).
inline constexpr std::string_view kChannelUnreachable = "the person's channel: Connection Failed: no reply";
qm::Result<json::Value> ask_channel(const json::Value& request,
                                    std::optional<std::filesystem::path> channel = std::nullopt,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace qm::desktop

// Keys in byte order, as the page has always read them; a member a card
// does not have is left out.
namespace qm::codec {
template <>
inline constexpr auto describe<decisions::RulePiece> = record<decisions::RulePiece>(
    "RulePiece", field(&decisions::RulePiece::mixed, "mixed"), field(&decisions::RulePiece::text, "text"));
template <>
inline constexpr auto describe<desktop::GrantView> = record<desktop::GrantView>(
    "GrantView", field(&desktop::GrantView::accept, "accept").omit_if_none(),
    field(&desktop::GrantView::asked_at, "asked_at"),
    field(&desktop::GrantView::asked_by_app, "asked_by_app").omit_if_none(),
    field(&desktop::GrantView::asked_for, "asked_for").omit_if_none(),
    field(&desktop::GrantView::bill, "bill").omit_if_none(), field(&desktop::GrantView::kind, "kind"),
    field(&desktop::GrantView::payload, "payload").omit_if_none(),
    field(&desktop::GrantView::payload_cut, "payload_cut").omit_if_none(),
    field(&desktop::GrantView::payload_held, "payload_held").omit_if_none(),
    field(&desktop::GrantView::payload_sha256, "payload_sha256").omit_if_none(),
    field(&desktop::GrantView::round, "round").omit_if_none(),
    field(&desktop::GrantView::round_words, "round_words").omit_if_none(),
    field(&desktop::GrantView::rules, "rules").omit_if_none(),
    field(&desktop::GrantView::terms, "terms").omit_if_none());
template <>
inline constexpr auto describe<desktop::PersonsRequest> =
    record<desktop::PersonsRequest>("PersonsRequest", field(&desktop::PersonsRequest::answer, "answer").omit_if_none(),
                                    field(&desktop::PersonsRequest::card, "card").omit_if_none(),
                                    field(&desktop::PersonsRequest::question_sha256, "question_sha256").omit_if_none(),
                                    field(&desktop::PersonsRequest::reason, "reason").omit_if_none(),
                                    field(&desktop::PersonsRequest::request, "request"),
                                    field(&desktop::PersonsRequest::shown_sha256, "shown_sha256").omit_if_none(),
                                    field(&desktop::PersonsRequest::via, "via").omit_if_none());
}  // namespace qm::codec
