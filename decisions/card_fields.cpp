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
  };
}

bool answer_applied_once(const CardFields& card) {
  return card.round_permission_outcome || card.consent_recorded || card.leaving_outcome;
}

}  // namespace qm::decisions
