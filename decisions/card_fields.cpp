#include "decisions/card_fields.h"

#include "decisions/card_frontmatter.h"

namespace qm::decisions {

CardFields read_card_fields(std::string_view text) {
  const auto field = [&](std::string_view key) { return frontmatter_field(text, key); };
  std::string created;
  for (std::string_view key : {"asked_at", "created_at", "created"}) {
    if (auto value = field(key)) {
      created = std::move(*value);
      break;
    }
  }
  return CardFields{
      .slug = field("slug"),
      .created = std::move(created),
      .status = field("status"),
      .kind = field("kind"),
      .question = field("question"),
      .context = field("context"),
      .note = field("note"),
      .suggested_actions = field("suggested_actions"),
      .answer = field("answer"),
      .answered_by = field("answered_by"),
      .answered_at = field("answered_at"),
      .answered_via = field("answered_via"),
      .answer_needs_confirming = field(kAnswerToConfirmKey),
      .answer_written_by = field(kAnswerWriterKey),
      .round_permission = field("round_permission"),
      .round_permission_outcome = field("round_permission_outcome"),
      .leaving_send = field("leaving_send"),
      .leaving_sha256 = field("leaving_sha256"),
      .leaving_outcome = field("leaving_outcome"),
      .accept_answer = field("accept_answer"),
      .consent_recorded = field("consent_recorded"),
      .asked_by = field("asked_by"),
      .asked_at = field("asked_at"),
      .period = field("period"),
      .books = field("books"),
      .studio = field("studio"),
      .workstream = field("workstream"),
      .list = field("list"),
      .review = field("review"),
      .picked_up_at = field("picked_up_at"),
      .picked_up_by = field("picked_up_by"),
      .typing_into = field("typing_into"),
      .taken_by_run = field("taken_by_run"),
      .taken_on = field("taken_on"),
      .run_ended_at = field("run_ended_at"),
      .seen_at_completion = field("seen_at_completion"),
      .recovery_attempts = field("recovery_attempts"),
      .recovery_gave_up_at = field("recovery_gave_up_at"),
  };
}

bool answer_applied_once(const CardFields& card) {
  return card.round_permission_outcome || card.consent_recorded || card.leaving_outcome;
}

}  // namespace qm::decisions
