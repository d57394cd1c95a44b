// The fields of a question card that its answer, and what the answer grants,
// are read from: one record, each field read with `frontmatter_field`, so a
// value has its quotes removed and an empty value is absent. Every place
// that decides on a card's answer reads the card through this, so no two
// places can read the same field two ways.
//
//   const CardFields card = read_card_fields(text);
//   if (card.status == "answered" && card.round_permission) { ... }
//
// Which kind of card it is follows from which grant field it carries:
// `round_permission` (a round's ask), `leaving_send` (data leaving the
// machine), `kind: consent`, or a payment.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/card_frontmatter.h"
#include "decisions/question_reading.h"
#include "platform/error.h"

namespace qm::decisions {

// The daemon's marks on an answer it holds for the person to confirm.
inline constexpr std::string_view kAnswerToConfirmKey = "answer_needs_confirming";
inline constexpr std::string_view kAnswerWriterKey = "answer_written_by";

struct CardFields {
  std::optional<std::string> slug;
  // When the card was raised: `asked_at`, else `created_at`, else `created`;
  // empty when it says none of them.
  std::string created;
  // As the shared question-card reader reads it (question_reading.h), not
  // by the rule of the fields below; absent when empty.
  std::optional<std::string> status;
  std::optional<std::string> kind;
  std::optional<std::string> question;
  std::optional<std::string> context;
  std::optional<std::string> note;
  std::optional<std::string> suggested_actions;
  std::optional<std::string> answer;
  std::optional<std::string> answered_by;
  std::optional<std::string> answered_at;
  std::optional<std::string> answered_via;
  std::optional<std::string> answer_needs_confirming;
  std::optional<std::string> answer_written_by;
  // What each kind grants, and the stamp its applied answer leaves.
  std::optional<std::string> round_permission;
  std::optional<std::string> round_permission_outcome;
  std::optional<std::string> leaving_send;
  std::optional<std::string> leaving_sha256;
  std::optional<std::string> leaving_outcome;
  std::optional<std::string> accept_answer;
  std::optional<std::string> consent_recorded;
  // Who asked, and for which round: `asked_by` names the cadence, the rest
  // narrow it to one set, studio, work stream or period.
  std::optional<std::string> asked_by;
  std::optional<std::string> asked_at;
  std::optional<std::string> period;
  std::optional<std::string> books;
  std::optional<std::string> studio;
  std::optional<std::string> workstream;
  std::optional<std::string> list;
  std::optional<std::string> review;
  // The stamps of the answer's way into a round: picked up, typed into a
  // session, taken by a run, and what became of that run.
  std::optional<std::string> picked_up_at;
  std::optional<std::string> picked_up_by;
  std::optional<std::string> typing_into;
  std::optional<std::string> taken_by_run;
  std::optional<std::string> taken_on;
  std::optional<std::string> run_ended_at;
  std::optional<std::string> seen_at_completion;
  std::optional<std::string> recovery_attempts;
  std::optional<std::string> recovery_gave_up_at;
  // A card's own marks: what it is, what it is about, when it was set aside,
  // the person's spoken answer, and a "something's off" reply.
  std::optional<std::string> entity_type;
  std::optional<std::string> about;
  std::optional<std::string> dismissed_at;
  std::optional<std::string> answer_clip;
  std::optional<std::string> off_reasons;
  std::optional<std::string> off_at;
  std::optional<std::string> off_comment;
  std::optional<std::string> off_quote;
  friend bool operator==(const CardFields&, const CardFields&) = default;
};

CardFields read_card_fields(std::string_view text);
// The same, for a text the shared question-card reader has read already as
// `read`: its status is taken from there rather than read again.
CardFields read_card_fields(std::string_view text, const desk::QuestionCard& read);

// A question card's two readings from one walk over its front matter: the
// shared question-card reader's record (parse_question_card) and its fields
// (read_card_fields with that record), the same as reading the text with
// each; none when the text is no card.
struct QuestionCardReading {
  desk::QuestionCard card;
  CardFields fields;
  bool names_question = false;  // question_card_names_question
};
std::optional<QuestionCardReading> read_question_card_whole(std::string_view text);

// Whether `card`, a card's text once `updates` were set on it, reads back
// through read_card_fields with the `status` (and the `answer`, when they set
// one) those updates wrote, as a card holding nothing else would read them. The failure says
// why not, with the line where the card goes wrong when one does ("line 3:
// its quoted value never closes"); a writer refuses such a card, since every
// reader would still see the old answer.
Result<void> check_answer_taken(std::string_view card, const std::vector<FieldUpdate>& updates);

// True when the card carries the stamp of an answer applied once (a round
// permission, a consent or a leaving send): such a card waits for nothing.
bool answer_applied_once(const CardFields& card);

// A field's value with its edge blanks trimmed; absent when nothing is left.
std::optional<std::string> trimmed_unless_blank(const std::optional<std::string>& value);

}  // namespace qm::decisions
