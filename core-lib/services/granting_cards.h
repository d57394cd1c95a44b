// The daemon's own record of every card it raises that can grant something
// (a round permission, the consent to work as the person, a send that leaves
// the computer, a bill the person tells a round to pay). The card file in the vault is only its mirror: rounds can
// write the vault, so a card file may be rewritten, or another file may
// claim the card's slug. What the person is shown, and what an answer
// grants, is the record's, kept in the daemon's private folder, which agents
// never see.
//
//   auto kept = keep_granting_card(vault, card_path, card_text);   // before the card file is written
//   ...
//   auto standing = card_standing(vault, card_path, card_text);
//   if (standing.standing == CardStanding::systems) ... the file shows the record's words
//
// A record holds what the card shows (ShownCard: its kind, slug, creation
// time, question, note, choices and what it grants) and the SHA-256 of those
// fields; the person's receipt names that hash, and a grant applies only the
// record whose hash its receipt names.
//
// A bill card is raised by a round, not by the daemon: the daemon keeps its
// record as it first finds the card open (follow_open_card), and follows it
// while it waits for an answer; once answered, the record holds what the
// person was shown and answered.
//
// Records live in <private folder>/granting-cards/<vault key>/<slug>.json.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/card_fields.h"
#include "platform/error.h"

namespace qm::services {

// The kinds of card (as the card's content claims it, or the record holds it).
inline constexpr std::string_view kRoundPermissionCard = "round_permission";
inline constexpr std::string_view kConsentCard = "consent";
inline constexpr std::string_view kLeavingCard = "leaving";
inline constexpr std::string_view kPaymentCard = "payment";
inline constexpr std::string_view kPlainCard = "question";

// What a card shows the person and what answering it would grant.
struct ShownCard {
  std::string kind;
  std::string slug;
  std::string created;
  std::string question;
  std::string note;
  std::string choices;  // the card's suggested_actions as it reads
  std::string grants;   // the rules, the accept label or the hash of the bytes to send
  // What the daemon knows of the asking that the card file does not hold:
  // the command or tool a round was refused, the round that asked, and the
  // round's own description of it. Records kept before they were carried
  // hold none, and their hash stays what it was.
  std::optional<std::string> asked_for = {};
  std::optional<std::string> round = {};
  std::optional<std::string> round_words = {};
  // Who the card says asked (its `asked_by`) and the kind it says it is
  // (its own `kind`, which the card is drawn by), as the person reads them;
  // none where the card names none, so that a record kept before they
  // were shown keeps its hash.
  std::optional<std::string> asked_by = {};
  std::optional<std::string> card_kind = {};
  friend bool operator==(const ShownCard&, const ShownCard&) = default;
};

// What only the daemon knows of a card's asking (ShownCard's last fields).
struct AskedFor {
  std::optional<std::string> asked_for, round, round_words;
};

// Whether a card file that reads as `file` (shown_card_of) shows what the
// record `recorded` holds: every field the file can hold is the same (who
// asked and the card's own kind only where the record holds them).
bool file_shows(const ShownCard& file, const ShownCard& recorded);

// Whether a card of `kind` asking `question` is a bill card, whose answer a
// money round takes as the person's instruction to pay: kind "payment", or
// kind "judgment" with the whole word "pay" or "approve" in the question
// (words are runs of letters, compared with ASCII lowercased).
bool names_a_bill(std::string_view kind, std::string_view question);

// What a card's text shows. Its kind is what its front matter claims: a
// `round_permission` field, a `leaving_send` field, `kind: consent`, a bill
// card (names_a_bill; what it grants is its `context`), else a plain
// question.
ShownCard shown_card_of(std::string_view card_text);
// The same from the card's fields as read_card_fields read them, for a
// caller that has them already (moved from, when it gives them up).
ShownCard shown_card_of(const decisions::CardFields& card);
ShownCard shown_card_of(decisions::CardFields&& card);
// The same from only the fields it is made of (read_question_card_whole's).
ShownCard shown_card_of(decisions::CardShownFields&& card);
// A value as a record holds it: written as the card writer writes it, read
// back as its front-matter line reads. A value a reader read as YAML is
// what the record shows when its recorded form is the record's field (YAML
// reads escapes, and lines that go on, that a line does not).
std::string recorded_form(std::string_view value);

// SHA-256 (hexadecimal) of every field of `shown`, each told apart.
std::string shown_card_sha256(const ShownCard& shown);

struct GrantingCard {
  ShownCard shown;
  std::string sha256;  // of `shown`
  std::string card;    // the card file's path
  std::string text;    // the card file as the daemon wrote it
  // When the daemon carried out the card's answer (a rule written, the
  // consent recorded, a send settled); a settled card never waits again,
  // whatever its file says. Not part of what was shown.
  std::optional<std::string> settled_at = {};
  friend bool operator==(const GrantingCard&, const GrantingCard&) = default;
};

// Keeps the record of the card the daemon is about to write at `card` with
// `card_text` (replacing an earlier record of the slug). Fails for a text
// that claims no granting kind, a slug that is not the file's name, a card
// whose record would name a file outside the vault (its path as given lies
// outside, or its folder, or the nearest of its folders that is there, leads
// out of the write fence through a link; logged), or when the record cannot
// be written; a caller then writes no card. The record keeps the path as
// given, made absolute and plain, never as its links resolve.
Result<GrantingCard> keep_granting_card(const std::filesystem::path& vault, const std::filesystem::path& card,
                                        std::string_view card_text, const AskedFor& asked = {});

// Notes in the record of `slug` that its answer was carried out, once;
// nothing for a slug without a record. A failure is logged: the card's own
// stamp still says so.
void note_granting_card_settled(const std::filesystem::path& vault, std::string_view slug);

// The record of a bill card a round raised, kept the first time the daemon
// finds it open and unanswered, and kept again when it changed while it
// still waits for its answer; an answered card's record stays as it was
// answered. Nothing for a card that is no bill card, a link, a file not
// named by its slug, or a slug another record holds for another kind or
// another file. Says whether a record was written.
Result<bool> follow_open_card(const std::filesystem::path& vault, const std::filesystem::path& card,
                              std::string_view card_text);

// The record of `slug` in this vault; none when there is none, it does not
// read, its hash does not hold, or it names a file outside the vault (kept
// so through a link by an earlier version; logged once, never acted on).
std::optional<GrantingCard> granting_card_record(const std::filesystem::path& vault, std::string_view slug);

// Makes the place of a recorded card ready for its file to be written
// again: the folders it goes in made, and a link standing where the card
// was removed (the link itself), each through the write fence, so that a
// link planted on the way leads nothing outside. Refused, with nothing made
// or removed, for a record naming a file outside the vault.
Result<void> ready_place_of_recorded_card(const std::filesystem::path& vault, const GrantingCard& record);

// Every record of this vault, in slug order.
std::vector<GrantingCard> granting_card_records(const std::filesystem::path& vault);

enum class CardStanding {
  plain,      // claims no granting kind, and no record names it
  systems,    // the record's own file, showing the record's words
  rewritten,  // the record's own file, no longer showing the record's words
  impostor,   // claims a granting slug or kind it is not the record of
};

struct CardStandingOf {
  CardStanding standing = CardStanding::plain;
  std::optional<GrantingCard> record;  // for systems and rewritten
};

// What a card's text claims of the records, worked out once per text: a
// caller that keeps what it read of a card can tell a plain card from it
// without reading the text again. Whether it claims a granting kind is
// shown_card_of's reading, so a claim written with YAML escapes is still one.
struct CardClaim {
  bool granting_kind = false;
  std::string slug;  // the front matter's slug, as shown_card_of reads it
};
CardClaim card_claim_of(std::string_view card_text);
CardClaim card_claim_of(const ShownCard& shown);
// Whether a card file named `stem` (its name without ".md") whose text
// claims `claim` is a plain card: it claims no granting kind, and no record
// names its slug or its file's name. `recorded` says whether a record names
// a slug.
bool claims_nothing(const CardClaim& claim, std::string_view stem,
                    const std::function<bool(std::string_view slug)>& recorded);

// Where a card file stands against the daemon's records. A file whose name
// is not its slug, that names a recorded slug from another path, or that
// claims a granting kind without a record, is an impostor and never answers
// the record's card.
CardStandingOf card_standing(const std::filesystem::path& vault, const std::filesystem::path& card,
                             std::string_view card_text);
// The same against records the caller holds (a client of the person's
// channel has them from `granting_cards`): `record_of` gives the record of
// a slug, none when there is none.
using GrantingCardLookup = std::function<std::optional<GrantingCard>(std::string_view slug)>;
CardStandingOf card_standing_among(const GrantingCardLookup& record_of, const std::filesystem::path& card,
                                   std::string_view card_text);

// The record as the person's channel gives it: kind, slug, created,
// question, note, choices, grants, sha256 and the card file's path, and
// asked_for, round, round_words and settled_at when the record holds them.
json::Value granting_card_json(const GrantingCard& record);
// A record read back from that form (its card file's text is not in it);
// none when a field is missing or the hash does not hold.
std::optional<GrantingCard> granting_card_from_json(const json::Value& record);

}  // namespace qm::services
