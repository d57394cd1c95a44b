// The question cards of the open vault as the inbox screens see them: every
// card of a questions folder, the open ones newest first, the inbox screen
// model (row summaries, triage phrases, answer buttons and placeholders,
// payment checks, the work left), and the person's answer, dismissal and
// send-back of one card.
//
// Answering goes through the daemon's person's channel, which records the
// answer with its signed receipt: an answer this application wrote into the
// file itself would grant nothing, as one an agent wrote would not.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <string_view>
#include <vector>

#include "codec/json_value.h"
#include "decisions/question_reading.h"
#include "decisions/send_back.h"
#include "decisions/text_tables.h"
#include "desktop-app/dispatch/app_context.h"
#include "desktop-app/inbox/inbox_replies.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "platform/error.h"

namespace qm::desktop {

struct CardFile {
  std::filesystem::path path;
  std::string text;
  decisions::desk::QuestionCard card;
};

// The files with the extension exactly "md" that parse as cards, any
// status, in file-name order.
std::vector<CardFile> question_cards_in(StateTables& tables, const std::filesystem::path& folder);
// The open ones (status exactly "open"), newest asked first, cards without
// a date last, equal dates in file-name order. A card that claims to grant
// is listed only when it is the daemon's own (shown_cards.h), with the
// daemon's words.
std::vector<CardFile> open_cards_in(StateTables& tables, const std::filesystem::path& folder);

// How many open cards the vault's questions folder holds, as the listing
// above gives them (the Questions screen's reading): the tray's count.
std::uint64_t open_card_count(StateTables& tables, const std::filesystem::path& vault);

// How many card files the listings above have read so far in this
// process (a file unchanged since its last read is not read again).
std::uint64_t card_files_read(StateTables& tables);

// The open cards as the open-questions list gives them.
std::vector<decisions::desk::QuestionCard> open_questions_list(StateTables& tables,
                                                               const std::filesystem::path& folder);

// The question shortened to one row: white space compacted; a text of more
// than 96 grapheme clusters is cut at the first sentence end or spaced dash
// between clusters 24 and 96.
std::string row_summary(std::string_view question);

struct PaymentCheck {
  std::string mark;  // "failed", "passed" or "plain"
  std::string text;
};
std::vector<PaymentCheck> payment_checks(std::string_view note);

// "4 min", "over an hour", or none for no work, in the words of `locale`.
std::optional<std::string> remaining_work_text(std::uint64_t seconds, const decisions::TextLocale& locale);

struct InboxInput {
  std::filesystem::path vault;
  std::filesystem::path questions;
  std::string books, period;
  std::optional<std::string> status;
  decisions::TextLocale locale;
  // The version of the reply the screen holds, when it asks for what
  // changed since (empty for none).
  std::optional<std::string> since;
  // A part of the list only: the cards from `from` on (0 when not given),
  // `count` of them at most (every one to the end when not given).
  std::optional<std::uint64_t> from, count;
};
// The inbox's reply, as JSON text: the open cards in scope, newest first,
// each as the screen shows it, their count, the made-up household's note
// and the work left. The text is kept and given again while the cards and
// everything else it is made from stay the same.
// Asked with `since`, the reply also names its `version`, and carries only
// the cards the screen's reply of that version lacks, with the `runs` that
// rebuild the list: [start, count] of that reply's cards, [-1, count] of
// the cards carried, in turn. When `since` is not among the last few
// replies, `runs` is null and `cards` the whole list. `unread`, when given,
// tells a questions folder that is there and cannot be read (its cards are
// then none of the reply's).
// Asked with `from` or `count`, the reply carries only that part of the
// list, its `count` the cards it carries, with `from` and `total`, the
// cards of the whole list (and `version` when `since` is given, but no
// runs): what a screen that draws a few rows of thousands asks for. A
// part past the end carries no card.
std::string inbox_reply(StateTables& tables, const InboxInput& in, std::error_code* unread = nullptr);

// ---- Setup cards ----

// A front-matter field of a card as the setup readers see it: the rest of
// the first line that begins with the key and ":", searched up to the first
// line that begins with "# ", trimmed and unquoted; none when empty.
std::optional<std::string> question_card_field(std::string_view text, std::string_view key);

struct CardSummary {
  std::string slug;
  std::optional<std::string> kind, status, asked_at;
};
// Every file of the folder with the extension exactly "md", in file-name
// order.
std::vector<CardSummary> card_summaries(const std::filesystem::path& folder);

// The answer of an answered setup card's text: the text after the line of
// its first "## answer" heading (any case), trimmed; none when the card is
// not answered or the answer is empty.
std::optional<std::string> answered_setup_answer(std::string_view text);
// The first setup-business card's answer that is the person's
// (services::setup_answer_not_the_persons) among the identities of
// <vault>/Registry, in folder-name order.
std::optional<std::string> setup_business_answer(const std::filesystem::path& vault);

// ---- Changing a card ----

// "<command>: this is the made-up household, so nothing is sent" while the
// vault holds the made-up household.
std::optional<std::string> demo_nothing_sent(const std::filesystem::path& vault, std::string_view command);

// The open card of the folder with the slug. A press that finds none fails
// with kVaultMovedRefusal when the vault's folder is no longer where it
// was; with kAnsweredInAnotherWindow and the time of the answer when the
// person answered the card in another window; with the refusal of a card
// settled already (kAnsweredByYouRefusal, kDismissedByYouRefusal, ...) when
// another settled it; else with kNoOpenCard and the slug.
qm::Result<CardFile> find_card(StateTables& tables, const std::filesystem::path& folder, std::string_view slug);

// The person's answer, recorded by the daemon on the person's channel.
// `channel` names the socket (the default one when none). A card that
// grants is answered with the hash of the daemon's card this process
// showed; one not shown, changed since, or whose file no longer shows the
// daemon's words, is not answered. The daemon's refusal is the failure; an
// answer that got no reply (the daemon went away before it answered, or
// was not there) is `unsure`: whether it was recorded is then the daemon's
// record's to say (answer_outcome), never the exchange's own error, which
// names the daemon's private folder.
enum class AnswerSent { recorded, unsure };
// `question_sha256`, the hash of the question as the page drew it, binds
// the answer to that question: the daemon refuses it for any other.
qm::Result<AnswerSent> answer_card_as_person(StateTables& tables, const std::string& slug, const std::string& answer,
                                             std::optional<std::filesystem::path> channel = std::nullopt,
                                             std::optional<std::string> question_sha256 = std::nullopt);

// What the daemon's record says became of the person's answer on `slug`:
// `unknown` while the daemon does not answer; else granted, saved but
// granting nothing (not_granted, for a card that grants), saved (a card
// that grants nothing), or not saved (no answer of the person's reached
// it). The daemon's refusal (no such card) is the failure.
enum class AnswerOutcome { unknown, granted, not_granted, saved, not_saved };
qm::Result<AnswerOutcome> answer_outcome(const std::string& slug,
                                         std::optional<std::filesystem::path> channel = std::nullopt);
std::string_view answer_outcome_name(AnswerOutcome outcome);

// The answers written without the person's receipt (into a card file by
// anything else, or synced from the phone), waiting for the person to
// confirm them: each with the card's slug, the question (the daemon's words
// for a card that grants), the answer written, who wrote it, when (the
// card's answered_at, and when the daemon noticed it), and its kind. What a granting card showed is kept for the confirmation.
// Who wrote an answer waiting for confirmation, in the person's words: the
// daemon's field names the writer in a few fixed English forms; a round's
// own name stays as it is.
std::string answer_writer_words(std::string_view writer, const decisions::TextLocale& words);
qm::Result<std::vector<WrittenAnswer>> answers_to_confirm(StateTables& tables,
                                                          std::optional<std::filesystem::path> channel = std::nullopt);
// How many of them there are (for the badge; nothing is kept as shown); 0
// when the daemon does not answer within 2 seconds.
std::uint64_t count_answers_to_confirm(std::optional<std::filesystem::path> channel = std::nullopt);
// The person confirms the written answer as their own (a card that grants
// grants what the daemon's record holds), or says it is not theirs (the
// card waits for their own answer again). A confirmation that got no reply
// is `unsure`, as an answer is: its outcome is the daemon's record's to say.
qm::Result<AnswerSent> confirm_written_answer(StateTables& tables, const std::string& slug,
                                              std::optional<std::filesystem::path> channel = std::nullopt);
// "Keep mine": the card holds another answer than the person's own on this
// computer (`yours`); the person keeps theirs, and the card is written with
// it. Told as a confirmation is.
qm::Result<AnswerSent> keep_own_written_answer(StateTables& tables, const std::string& slug,
                                               std::optional<std::filesystem::path> channel = std::nullopt);
qm::Result<void> refuse_written_answer(const std::string& slug,
                                       std::optional<std::filesystem::path> channel = std::nullopt);

// When the person last answered a card, in seconds since 1970 (0: not
// in this run); the books screen reads it.
void note_person_answered(StateTables& tables);
std::int64_t last_answer_at(StateTables& tables);

// Marks the card dismissed by the person (with the reason when not blank).
qm::Result<void> dismiss_card_file(const CardFile& card, std::optional<std::string_view> reason, std::string_view now);
// The person's dismissal, told to the daemon on the person's channel, which
// writes it and keeps it in its record: a card that grants is then never
// raised again. `unsure` when the daemon gave no reply; its refusal is the
// failure.
qm::Result<AnswerSent> dismiss_card_as_person(const std::string& slug, std::optional<std::string_view> reason,
                                              std::optional<std::filesystem::path> channel = std::nullopt);

struct SendBackReply {
  std::string outcome;  // "dropped" or "sent_back"
  std::string receipt;
  std::string card_before;  // the card's text as it was sent back from
};
// Writes the send-back into the card; the failure is the text for the person.
qm::Result<SendBackReply> send_back_card_file(const CardFile& card, const decisions::SendBack& send,
                                              std::string_view now, const decisions::TextLocale& locale);

}  // namespace qm::desktop
