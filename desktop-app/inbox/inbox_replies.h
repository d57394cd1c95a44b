// The question inbox's replies as records. The codec writes them; the page
// reads these keys and no others. Fields are declared in the byte order of
// their keys, the order the page has always received them in; a field
// absent from some replies (not null) is marked to be left out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codec/describe.h"
#include "codec/json_value.h"
#include "decisions/question_reading.h"
#include "desktop-app/daemon_link/shown_cards.h"
#include "desktop-app/screen_kit/reply_record.h"

namespace qm::desktop {

// ---- Answers ----

// What became of an answer or a confirmation.
struct AnswerOutcomeReply {
  std::string card, outcome;
};
// An answer the daemon took: the count of the cards still open.
struct OpenCount {
  std::uint64_t count = 0;
};
// An answer's reply: the open count, or (no reply) that it is not known.
using AnswerReply = std::variant<OpenCount, AnswerOutcomeReply>;

// The send-back's outcome; the team's failure is always null here.
struct SendBackAnswer {
  std::string outcome, receipt;
  std::optional<std::string> team_failure;
};

// An answer written into a card by another hand, waiting for the person.
struct WrittenAnswer {
  std::string answer, answered_at, card;
  std::optional<GrantView> grant;  // a granting card's only
  std::string kind, noticed_at, question, written_by;
  // The person's own answer on this computer, where it is another.
  std::optional<std::string> yours;
};

// ---- The inbox ----

struct PaymentCheckRow {
  std::string mark, text;
};
// One card of the inbox.
struct InboxCard {
  std::vector<std::string> allocation_choices;
  std::string answer_placeholder;
  std::optional<std::string> asked_at, asked_by;
  std::optional<GrantView> grant;  // a granting card's only
  bool is_favour = false;
  std::optional<std::string> kind;
  bool needs_machine = false;
  std::optional<std::string> note;
  std::vector<std::string> off_reasons;
  std::optional<std::string> payment_bank_confirms;
  std::optional<std::vector<PaymentCheckRow>> payment_checks;
  std::optional<std::string> period;
  std::string question;
  std::optional<std::string> review;
  std::string row_summary, send_label;
  // The SHA-256 of everything the card shows (its kind, question, note,
  // choices, who asked and what it grants), as the daemon hashes it: the
  // page names it back with an answer and keeps it with a draft.
  std::string shown_sha256;
  std::string slug;
  std::vector<std::string> suggested_actions, suggested_answers;
  bool tap_only = false;
  std::string tone;
  std::optional<std::string> triage_label;
};

// The inbox as the page receives it, whose text inbox_reply writes and
// keeps (the record only declares it): the cards, the count and words of
// the list, and asked for what changed since a version, the runs that
// rebuild the list from the one the page holds (each [from, count]; a from
// below 0 takes the next cards sent; null for the whole list) and the
// list's version. Asked for a part of the list, the cards from `from` on
// (`count` of them), with `total`, the cards of the whole list.
struct InboxList {
  std::vector<InboxCard> cards;
  std::uint64_t count = 0;
  std::optional<std::string> demo_note;
  std::optional<std::uint64_t> from;
  std::string longest_label;
  std::optional<std::string> remaining_work;
  std::optional<std::vector<std::array<std::int64_t, 2>>> runs;
  std::optional<std::uint64_t> total;
  std::optional<std::string> version;
};

// ---- The questions screen ----

struct QuestionsScreenCard {
  std::string answer_placeholder;
  std::optional<std::string> asked_at, asked_by, kind, note;
  std::vector<std::string> off_reasons;
  std::optional<std::string> period;
  std::string question;
  std::optional<std::string> review;
  std::string send_label, slug;
  std::vector<std::string> suggested_actions, suggested_answers;
  std::optional<std::string> triage_label;
  bool unplaced = false;
};
struct QuestionsScreenReply {
  std::vector<QuestionsScreenCard> cards;
  std::uint64_t count = 0;
};

}  // namespace qm::desktop

namespace qm::codec {

template <>
inline constexpr auto describe<desktop::AnswerOutcomeReply> =
    record<desktop::AnswerOutcomeReply>("AnswerOutcomeReply", QM_REPLY_FIELD(desktop::AnswerOutcomeReply, card),
                                        QM_REPLY_FIELD(desktop::AnswerOutcomeReply, outcome));
template <>
inline constexpr auto describe<desktop::OpenCount> =
    record<desktop::OpenCount>("OpenCount", QM_REPLY_FIELD(desktop::OpenCount, count));
template <>
inline constexpr auto describe_enum<desktop::AnswerReply> =
    variants<desktop::AnswerReply>("AnswerReply",
                                   newtype_variant<desktop::OpenCount>("count", &desktop::OpenCount::count),
                                   struct_variant<desktop::AnswerOutcomeReply>("outcome"))
        .untagged();
template <>
inline constexpr auto describe<desktop::SendBackAnswer> = record<desktop::SendBackAnswer>(
    "SendBackAnswer", QM_REPLY_FIELD(desktop::SendBackAnswer, outcome),
    QM_REPLY_FIELD(desktop::SendBackAnswer, receipt), QM_REPLY_FIELD(desktop::SendBackAnswer, team_failure));
template <>
inline constexpr auto describe<desktop::WrittenAnswer> = record<desktop::WrittenAnswer>(
    "WrittenAnswer", QM_REPLY_FIELD(desktop::WrittenAnswer, answer),
    QM_REPLY_FIELD(desktop::WrittenAnswer, answered_at), QM_REPLY_FIELD(desktop::WrittenAnswer, card),
    QM_REPLY_FIELD(desktop::WrittenAnswer, grant).omit_if_none(), QM_REPLY_FIELD(desktop::WrittenAnswer, kind),
    QM_REPLY_FIELD(desktop::WrittenAnswer, noticed_at), QM_REPLY_FIELD(desktop::WrittenAnswer, question),
    QM_REPLY_FIELD(desktop::WrittenAnswer, written_by), QM_REPLY_FIELD(desktop::WrittenAnswer, yours).omit_if_none());

// The card as the open-questions list gives it: every member, an absent
// value as null.
template <>
inline constexpr auto describe<decisions::desk::QuestionCard> = record<decisions::desk::QuestionCard>(
    "QuestionCard", QM_REPLY_FIELD(decisions::desk::QuestionCard, answer),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, asked_at), QM_REPLY_FIELD(decisions::desk::QuestionCard, asked_by),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, books), QM_REPLY_FIELD(decisions::desk::QuestionCard, chores),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, copy), QM_REPLY_FIELD(decisions::desk::QuestionCard, kind),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, note), QM_REPLY_FIELD(decisions::desk::QuestionCard, period),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, question), QM_REPLY_FIELD(decisions::desk::QuestionCard, review),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, slug), QM_REPLY_FIELD(decisions::desk::QuestionCard, status),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, studio),
    QM_REPLY_FIELD(decisions::desk::QuestionCard, suggested_actions));

template <>
inline constexpr auto describe<desktop::PaymentCheckRow> = record<desktop::PaymentCheckRow>(
    "PaymentCheckRow", QM_REPLY_FIELD(desktop::PaymentCheckRow, mark), QM_REPLY_FIELD(desktop::PaymentCheckRow, text));
template <>
inline constexpr auto describe<desktop::InboxCard> = record<desktop::InboxCard>(
    "InboxCard", QM_REPLY_FIELD(desktop::InboxCard, allocation_choices),
    QM_REPLY_FIELD(desktop::InboxCard, answer_placeholder), QM_REPLY_FIELD(desktop::InboxCard, asked_at),
    QM_REPLY_FIELD(desktop::InboxCard, asked_by), QM_REPLY_FIELD(desktop::InboxCard, grant).omit_if_none(),
    QM_REPLY_FIELD(desktop::InboxCard, is_favour), QM_REPLY_FIELD(desktop::InboxCard, kind),
    QM_REPLY_FIELD(desktop::InboxCard, needs_machine), QM_REPLY_FIELD(desktop::InboxCard, note),
    QM_REPLY_FIELD(desktop::InboxCard, off_reasons), QM_REPLY_FIELD(desktop::InboxCard, payment_bank_confirms),
    QM_REPLY_FIELD(desktop::InboxCard, payment_checks), QM_REPLY_FIELD(desktop::InboxCard, period),
    QM_REPLY_FIELD(desktop::InboxCard, question), QM_REPLY_FIELD(desktop::InboxCard, review),
    QM_REPLY_FIELD(desktop::InboxCard, row_summary), QM_REPLY_FIELD(desktop::InboxCard, send_label),
    QM_REPLY_FIELD(desktop::InboxCard, shown_sha256), QM_REPLY_FIELD(desktop::InboxCard, slug),
    QM_REPLY_FIELD(desktop::InboxCard, suggested_actions), QM_REPLY_FIELD(desktop::InboxCard, suggested_answers),
    QM_REPLY_FIELD(desktop::InboxCard, tap_only), QM_REPLY_FIELD(desktop::InboxCard, tone),
    QM_REPLY_FIELD(desktop::InboxCard, triage_label));

template <>
inline constexpr auto describe<desktop::QuestionsScreenCard> = record<desktop::QuestionsScreenCard>(
    "QuestionsScreenCard", QM_REPLY_FIELD(desktop::QuestionsScreenCard, answer_placeholder),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, asked_at), QM_REPLY_FIELD(desktop::QuestionsScreenCard, asked_by),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, kind), QM_REPLY_FIELD(desktop::QuestionsScreenCard, note),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, off_reasons), QM_REPLY_FIELD(desktop::QuestionsScreenCard, period),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, question), QM_REPLY_FIELD(desktop::QuestionsScreenCard, review),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, send_label), QM_REPLY_FIELD(desktop::QuestionsScreenCard, slug),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, suggested_actions),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, suggested_answers),
    QM_REPLY_FIELD(desktop::QuestionsScreenCard, triage_label), QM_REPLY_FIELD(desktop::QuestionsScreenCard, unplaced));
template <>
inline constexpr auto describe<desktop::QuestionsScreenReply> =
    record<desktop::QuestionsScreenReply>("QuestionsScreenReply", QM_REPLY_FIELD(desktop::QuestionsScreenReply, cards),
                                          QM_REPLY_FIELD(desktop::QuestionsScreenReply, count));

template <>
inline constexpr auto describe<desktop::InboxList> = record<desktop::InboxList>(
    "InboxList", QM_REPLY_FIELD(desktop::InboxList, cards), QM_REPLY_FIELD(desktop::InboxList, count),
    QM_REPLY_FIELD(desktop::InboxList, demo_note), QM_REPLY_FIELD(desktop::InboxList, from).omit_if_none(),
    QM_REPLY_FIELD(desktop::InboxList, longest_label), QM_REPLY_FIELD(desktop::InboxList, remaining_work),
    QM_REPLY_FIELD(desktop::InboxList, runs).omit_if_none(), QM_REPLY_FIELD(desktop::InboxList, total).omit_if_none(),
    QM_REPLY_FIELD(desktop::InboxList, version).omit_if_none());

}  // namespace qm::codec
