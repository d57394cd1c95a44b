// The system's own answer path for the person: the answer goes into the card
// through the card writer and its signed receipt is recorded
// (answer_receipts.h), so that later readers can tell the person's answer
// from one an agent, or any other writer of the vault, put into the file.
//
//   auto recorded = record_persons_answer(vault, card, "Allow", "app", shown);  // the daemon, on the person's channel
//   auto found = persons_grant(vault, card, card_text, kRoundPermissionCard);
//   if (found.check == GrantCheck::granted) { write the grant; use_answer_receipt(found.grant->receipt); }
//
// Rules a caller must know:
// - Only the daemon calls record_persons_answer, for a request that came
//   through the person's channel; nothing a round can reach leads to it.
// - A granting caller writes its whole grant first, so that writing it
//   twice changes nothing, and marks the receipt used last: a stop between
//   the two leaves a receipt that grants the same again, never a grant
//   whose receipt says it was not given.
// - A grant applies only what the daemon's record of the card holds
//   (granting_cards.h), and only when the receipt names that record's kind
//   and hash: an answer given to a card that showed other words grants
//   nothing.
// - An answer on a granting card without a valid receipt grants nothing:
//   hold_unreceipted_answer records who the card says answered and marks the
//   answer for the person to confirm once (an answer synced from the phone
//   arrives that way); confirm_persons_answer is the confirmation, again
//   through the channel only.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core-lib/services/answer_receipts.h"
#include "core-lib/services/card_outcomes.h"
#include "core-lib/services/granting_cards.h"
#include "decisions/card_fields.h"
#include "platform/error.h"

namespace qm::services {

// Front-matter fields of an answer waiting for the person's confirmation:
// when it was noticed, and who the card says wrote it.
inline constexpr std::string_view kAnswerToConfirmField = decisions::kAnswerToConfirmKey;
inline constexpr std::string_view kAnswerWriterField = decisions::kAnswerWriterKey;
// The writer the card names, as the field tells it: "<as-prefix><claim><as-suffix>"
// when the card claims the person without the person's receipt; the other-words
// writer for the person's own answer to a card that showed other words; the
// nobody-named claim when the card names no one; else the claim as written.
inline constexpr std::string_view kWrittenAsPrefix = "unknown: written into the card file as ";
inline constexpr std::string_view kWrittenAsSuffix = ", without the person's receipt";
inline constexpr std::string_view kWriterSawOtherWords = "the person, answering a card that showed other words";
inline constexpr std::string_view kNobodyNamed = "nobody named";
// The writer of an answer held over a card file that claimed to say, itself,
// who wrote it: whatever wrote that is a program on this computer.
inline constexpr std::string_view kWriterUnknownProgram = "not this window: a program on this computer";
// The writer of an answer the card says is the person's, standing over the
// person's own other answer to the very same card on this computer (their
// receipt here): most likely another computer that shares the vault, which
// keeps receipts of its own; a program writing in the person's name leaves
// the same card. Never told as the person's answer: only a receipt says that.
inline constexpr std::string_view kWriterAnotherComputer =
    "another computer that shares the vault, or a program, in the person's name";

// An answer the daemon holds for the person's confirmation, as the daemon
// recorded it in its private folder: who wrote it is the daemon's word,
// never the card file's. It stands while the card still holds that answer.
struct HeldAnswer {
  std::string slug;
  std::string created;      // the card's creation time
  std::string answer;       // as the card reads
  std::string answered_at;  // as the card reads
  std::string noticed_at;   // when the daemon held it
  std::string written_by;   // one of the writer forms above
  friend bool operator==(const HeldAnswer&, const HeldAnswer&) = default;
};

struct AnswerToConfirm {
  std::filesystem::path card;
  HeldAnswer held;
  // The person's own answer to this very card on this computer, by their
  // receipt, where it is another than the card's (another computer's
  // answer over it): shown beside it, so the person says which stands.
  std::optional<std::string> yours = {};
  friend bool operator==(const AnswerToConfirm&, const AnswerToConfirm&) = default;
};

// Writes status "answered", answered_by "user", answered_at (the receipt's
// time), answer and answered_via (when given) into a card that is open
// (else kCardAnswered or kCardNotWaiting, nothing written), after its
// receipt; a mark that the answer waits for the person's confirmation is
// cleared (who wrote the answer before stays recorded). The receipt binds
// `shown`, what the person was shown; without it, the card file's own kind
// and shown content as they are now. Fails when the card is missing or has
// no front matter or slug. With `question_sha256` (the hash of the card as
// the person's screen drew it, shown_as_of's), the answer is taken only
// while the card shows exactly that (else kQuestionChanged), and its
// receipt keeps the hash. The key keeps its older name: a receipt written
// when it named the question alone still verifies, as its MAC covers the
// text it holds.
Result<AnswerReceipt> record_persons_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                            std::string_view answer, std::optional<std::string_view> via,
                                            const std::optional<ShownAs>& shown = std::nullopt,
                                            const std::optional<std::string>& question_sha256 = std::nullopt);

// What the card at `card` (read as `card_text`) shows the person: the
// daemon's record where the file shows it, else the file's own kind and
// shown fields (shown_card_of), with the SHA-256 of them. The app's screen
// is given this hash with each card and names it back with the answer.
ShownAs shown_as_of(const std::filesystem::path& vault, const std::filesystem::path& card, std::string_view card_text);

// How long a press of the person's waits for the card's lock: a holder
// stopped while it holds it (a command suspended with Ctrl-Z) leaves the
// press refused with decisions::kCardBusy, nothing written, the holder in
// the log.
inline constexpr std::chrono::seconds kPressLockWait{5};

// The refusals of an answer for a card that no longer waits for one, read
// under the card's lock: one answered already (by anyone: the first answer
// stands), or one set aside or never open.
inline constexpr std::string_view kCardAnswered = "the card was answered already; this answer was not recorded";
inline constexpr std::string_view kCardNotWaiting = "the card is not waiting for an answer; nothing was recorded";
// Within the refusal of a card whose text can never take an answer (a quote
// left open): "<card> cannot take the answer, so it was not written: <fault>".
inline constexpr std::string_view kCannotTakeAnswer = " cannot take the answer, so it was not written: ";

// The refusal of an answer typed under a card that shows something else
// now (its question, note, choices, kind, who asked or what it grants).
inline constexpr std::string_view kQuestionChanged =
    "the card is not the one the answer was typed for: it changed since; nothing was recorded";

enum class GrantCheck {
  granted,     // the person's receipt names the record: grant it
  not_a_card,  // not the daemon's card of that kind (an impostor, no record): nothing
  no_receipt,  // no valid unused receipt: the answer waits for the person
  other_card,  // the person answered a card that showed other words: nothing
};

struct PersonsGrant {
  AnswerReceipt receipt;  // to mark used once the grant is written
  GrantingCard record;    // what the grant applies
};

struct GrantFinding {
  GrantCheck check = GrantCheck::not_a_card;
  std::optional<PersonsGrant> grant;  // when granted
};

// What the answer on the card file `card` (read as `card_text`) grants as a
// card of `kind`. Logs an impostor, and an answer given to another card (its
// kind and hash, and the record's). Uses nothing.
GrantFinding persons_grant(const std::filesystem::path& vault, const std::filesystem::path& card,
                           std::string_view card_text, std::string_view kind);

// As persons_grant, for an answer that stands as the person's instruction
// for as long as the card says so (a bill to pay): its receipt counts used
// or not, and using it is not asked for.
GrantFinding persons_standing_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                     std::string_view card_text, std::string_view kind);

// The person's valid receipt of the card's answer, used or not; none when
// there is none.
std::optional<AnswerReceipt> persons_receipt(const std::filesystem::path& vault, std::string_view card_text);

// True when the card's answer is the person's: answered by nobody or "user",
// and a valid, unused receipt of this vault for the card's slug, creation
// time, answer and answered_at. Uses nothing.
bool answer_has_persons_receipt(const std::filesystem::path& vault, std::string_view card_text);

// Whether the card's answer is one the person gave, with its valid receipt,
// used or not: for passing the person's words on (the questions watcher
// types them into the round that asked, again after a failed typing or a
// run that died), never for granting anything.
bool answer_was_the_persons(const std::filesystem::path& vault, std::string_view card_text);

// ---- The first question ----
//
// The setup card (the first question the window asks) is answered in the
// window, which writes its own form of the card and keeps the person's
// receipt of it, or through the person's channel (`app first-answer`). A
// round may write the card too, so an answer counts as the person's only
// with their receipt of this very card.

// The words of the setup card's answer: its `answer` when it has one (an
// answer through the person's channel), else its answer section (the
// window's own form, a recording's); none when it holds no answer.
std::optional<std::string> setup_answer_words(std::string_view card_text);

// Why the answer on, or the skip of, the setup card `card_text` is not the
// person's; none when it is: answered by nobody or "user", with the
// person's receipt of this card's slug and creation time for the words it
// holds; set aside with the person's receipt of their skip of it. A vault
// whose first run is done (first_run_done_marker) takes its card as it
// reads: the first answer was used when it was given, and a build that
// kept no receipt of the window's answer wrote it. Also none for a card
// that is neither answered nor set aside.
std::optional<std::string> setup_answer_not_the_persons(const std::filesystem::path& vault, std::string_view card_text);

// Whether the setup card holds an answer that reads as the person's
// (answered by nobody named or "user", with words in it) that no receipt of
// this computer proves: a vault come from another computer, a settings
// folder lost or put back from before the answer, or another computer's
// answer over the one given here. It is shown to the person to confirm
// here; until then nothing takes it as theirs, and nothing writes over it
// but their own new answer. An empty or unreadable card holds none.
bool setup_answer_to_confirm(const std::filesystem::path& vault, std::string_view card_text);

// The road a receipt of the person's confirmation of a standing answer names.
inline constexpr std::string_view kConfirmedRoad = "confirmed";

// The person says the setup card's standing answer (setup_answer_to_confirm)
// is theirs: their receipt of the words the card holds now, read under the
// card's lock, which is left byte for byte as it is. Fails when the card
// holds no such answer any more (kCardNotWaiting), or the receipt cannot be
// kept.
Result<AnswerReceipt> confirm_setup_answer(const std::filesystem::path& vault, const std::filesystem::path& card);

// The road a receipt of the person's skip of the setup card names.
inline constexpr std::string_view kSetupSkipRoad = "skip";

// Keeps the person's receipt of their skip of the setup card `card` before
// it is written to read `next` (set aside): by it alone the person's skip
// is told from one a round wrote into the file. Any other card, or a
// `next` that is not a skip, is left without one (none).
Result<std::optional<AnswerReceipt>> keep_setup_skip_receipt(const std::filesystem::path& vault,
                                                             const std::filesystem::path& card,
                                                             std::string_view current, std::string_view next);

// Removes `receipt` where it is still the one kept for its card: a receipt
// stands only beside the answer or skip it was written for, whose write
// failed.
void forget_receipt_kept(const std::filesystem::path& vault, const AnswerReceipt& receipt);

// Records the person's receipt of the first question's answer that the
// daemon wrote into the setup card `card` (`written`, the text it wrote)
// from the words it heard in the person's recording itself, never from a
// note's text read back (a round can write notes). Any other card is left
// without one.
Result<void> record_heard_setup_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                       std::string_view written);

// Holds an answered card's answer, which grants nothing, for the person to
// confirm: the daemon records it (HeldAnswer) with who wrote it (`writer`;
// else kWriterAnotherComputer for the person's name over their own other
// answer here; else the card file's claim of who answered, told as a
// claim), then marks the card file with the same. Any other card whose file
// already carried those marks without the daemon's record of them is held
// as written by kWriterUnknownProgram, and the file's marks are written over
// (logged): marks that came with another computer's answer are that
// computer's daemon's, or the person's own answer's there. An
// answer held already, or a card the daemon has settled, is left as it is.
void hold_unreceipted_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                             std::string_view card_text, std::optional<std::string> writer = std::nullopt);

// Forgets the answer held for `slug` (a new card of that slug starts
// without one).
void forget_held_answer(const std::filesystem::path& vault, std::string_view slug);

// The person confirms the answer the card holds: it is recorded with a new
// receipt (answered_via kept), bound to the daemon's record when the card
// has one (and `shown_sha256`, when given, must be that record's). Fails
// when the card is not answered, or claims a granting card it is not, or
// its answer changed between the reading and the write (kCardAnswered).
Result<AnswerReceipt> confirm_persons_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                             const std::optional<std::string>& shown_sha256 = std::nullopt);

// The person's own answer to the card on this computer, by their receipt of
// this very card, where the card holds another answer (another computer's
// over it); none otherwise.
std::optional<std::string> own_answer_beside(const std::filesystem::path& vault, std::string_view card_text);

// "Keep mine": of the two answers the card and this computer's receipt hold
// (own_answer_beside), the person keeps their own here. The card is written
// once with it, and a new receipt kept of it; nothing else of the card
// changes. Refused, nothing written, when the card no longer holds the
// answer read first (kCardAnswered), holds none beside the person's
// (kCardNotWaiting), was settled already, or is an impostor; a card that
// grants is bound to the daemon's record as a confirmation is.
Result<AnswerReceipt> keep_own_answer(const std::filesystem::path& vault, const std::filesystem::path& card,
                                      const std::optional<std::string>& shown_sha256 = std::nullopt);

// "Not mine": the answer on the card was not the person's. The card goes
// back to waiting for the person's own answer: open, with no answer and no
// mark; a card the daemon keeps a record of is written again as the record
// holds it. Fails when the card is not answered, or is an impostor.
Result<void> return_answer_to_person(const std::filesystem::path& vault, const std::filesystem::path& card);

// "Dismiss" on a card the daemon keeps the record of, given by the person
// through their channel: the card file is marked dismissed (with `reason`
// when one is given, stamped `now`; a file the app marked dismissed already
// is left as it reads) and the record notes it as settled, so
// that it never waits again and is not raised again. Fails when the card is
// missing, not a question card, an impostor, or answered or otherwise not
// open (kCardAnswered, kCardNotWaiting: the answer stays).
Result<void> dismiss_for_person(const std::filesystem::path& vault, const std::filesystem::path& card,
                                std::optional<std::string_view> reason, std::string_view now);

// The cards that grant a rule or a send (not the consent card, kept by its
// own gate, nor a bill card, which a round raises) that the daemon's record
// holds open and unanswered, but whose file something other than the person
// removed, replaced by a link, set aside or rewritten, are written again as
// the daemon asked them. A card the person answered (their receipt of this
// card), dismissed through their channel or that the daemon settled is left
// as its file is. Logged; gives how many were written again.
std::size_t raise_removed_granting_cards(const std::filesystem::path& vault);

// ---- Who settled a card ----
//
// A card (one slug, asked at one time) answered or dismissed once stays so,
// whatever its file says later: an older copy put back, a rewrite in place
// or a checkout undoes nothing. The person's receipt says they answered it;
// the outcome noted by the writer that settled it (card_outcomes.h) says who
// else did; only then the file's own status. A card whose creation time
// changed while its slug kept the person's receipt is that card rewritten,
// unless the daemon or a tool that asks noted the new asking (or its record
// of a card that grants holds it). The first question and the consent card
// keep their own rules, and are told by the file and the same creation time
// only.

struct CardSettled {
  std::string status;                    // "answered" or "dismissed"
  bool by_person = false;                // the person's own answer or dismissal
  std::string by;                        // who else, as the writer named itself
  std::string reason;                    // a dismissal's reason, on one line
  std::optional<AnswerReceipt> receipt;  // the person's answer, when it tells it
  std::optional<CardOutcome> outcome;    // the writer's note, when it tells it
};

// What settled the card `card` (read as `card_text`); none while it waits.
std::optional<CardSettled> card_settled(const std::filesystem::path& vault, const std::filesystem::path& card,
                                        std::string_view card_text);

// The slugs whose cards the daemon's records may tell settled (a receipt or
// an outcome is kept of them): any other card is told by its file alone.
std::unordered_set<std::string> slugs_settled_on_record(const std::filesystem::path& vault);

// The refusal of a writer that found the card settled, by who settled it:
// kCardAnswered or kCardNotWaiting, then one of these marks, the agent's
// reason (when there is one) following kDismissedByOtherRefusal as
// ": “reason”" before its closing parenthesis.
inline constexpr std::string_view kAnsweredByPersonRefusal = " (the person answered it)";
inline constexpr std::string_view kDismissedByPersonRefusal = " (the person dismissed it)";
inline constexpr std::string_view kDismissedByOtherRefusal = " (an agent dismissed it";
std::string settled_refusal(const CardSettled& settled);

// The agent's reason of a dismissal that `refusal` (settled_refusal's)
// tells; empty when it tells none.
std::string reason_in_refusal(std::string_view refusal);

// A reason as a refusal shows it: its first line that holds anything,
// trimmed, cut to `limit` bytes (at a character) with "…".
std::string one_line_reason(std::string_view reason, std::size_t limit = 160);

// Writes the outcome the daemon keeps of the card `card` back into it when
// its file no longer shows it (an older copy renamed back, a rewrite, a
// checkout): the person's answer from their receipt, an outcome noted from
// its note. A card that grants and that the daemon carried out, the consent
// card and the first question are left to their own keepers. Logged with
// what the file said instead; true when it wrote.
bool restore_settled_card(const std::filesystem::path& vault, const std::filesystem::path& card);

// A card file written back from the daemon's record is written back once
// for each pair of what the file said and what the record holds (`pair`
// names the two): two computers whose folders are kept alike, each with its
// own record of one card, would otherwise write theirs over each other's
// for ever. Whether the pair was written back before; noting that it was.
bool written_back_before(const std::filesystem::path& vault, std::string_view slug, std::string_view pair);
void note_written_back(const std::filesystem::path& vault, std::string_view slug, std::string_view pair);

// The cards of `questions` whose answer waits for the person's confirmation
// (answered, held by the daemon with the answer the card holds now, and
// not applied yet, by the card's stamp or the daemon's record), in
// file-name order; a link is never one. What the card file says of who
// wrote the answer counts for nothing.
std::vector<AnswerToConfirm> answers_to_confirm(const std::filesystem::path& vault,
                                                const std::filesystem::path& questions);

}  // namespace qm::services
