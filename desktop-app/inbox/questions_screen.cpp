#include "desktop-app/inbox/questions_screen.h"

#include <algorithm>

#include "base/text.h"
#include "decisions/card_answer_pieces.h"
#include "decisions/send_back.h"
#include "decisions/something_off.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/inbox/question_inbox.h"

namespace qm::desktop {

namespace {

bool digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view answer_placeholder(AskKind kind, bool has_actions) {
  if (!has_actions) return "Answer \u2014 or hold to speak";
  switch (kind) {
    case AskKind::login:
      return "Or tell me to look somewhere else\u2026";
    case AskKind::missing_doc:
      return "Or say why\u2026";
    case AskKind::allocation:
      return "Or give me a rule instead\u2026";
    default:
      return "Or answer in your own words\u2026";
  }
}

}  // namespace

bool card_unplaced(const std::optional<std::string>& period) {
  if (!period) return true;
  const std::string_view p = base::trim(*period);
  if (p.size() == 4 && digits(p)) return false;
  if (p.size() == 7 && p[4] == '-' && digits(p.substr(0, 4)) && digits(p.substr(5))) return false;
  return true;
}

std::optional<std::string_view> triage_phrase(const std::optional<std::string>& kind,
                                              const std::optional<std::string>& asked_by) {
  if (asked_by) {
    std::string who(base::trim(*asked_by));
    std::transform(who.begin(), who.end(), who.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; });
    if (who == "accountant") return "from your accountant";
  }
  switch (parse_ask_kind(kind)) {
    case AskKind::login:
    case AskKind::photos:
      return "needs your PC";
    case AskKind::judgment:
    case AskKind::allocation:
      return "a judgement call";
    case AskKind::setup:
      return "a few details";
    case AskKind::missing_doc:
      return "something to find";
    case AskKind::payment:
      return "a bill to approve";
    default:
      return std::nullopt;
  }
}

QuestionsScreenReply questions_screen_reply(StateTables& tables, const std::filesystem::path& folder) {
  QuestionsScreenReply out;
  for (const CardFile& file : open_cards_in(tables, folder)) {
    const auto& c = file.card;
    QuestionsScreenCard card{.asked_at = c.asked_at,
                             .asked_by = c.asked_by,
                             .kind = c.kind,
                             .note = c.note,
                             .period = c.period,
                             .question = c.question,
                             .review = c.review,
                             .send_label = "Send",
                             .slug = c.slug,
                             .unplaced = card_unplaced(c.period)};
    for (auto reason : decisions::something_off_reasons(c.copy))
      card.off_reasons.emplace_back(decisions::off_reason_word(reason));
    if (const auto triage = triage_phrase(c.kind, c.asked_by)) card.triage_label = std::string(*triage);
    std::string joined;
    for (const auto& action : c.suggested_actions) joined += (joined.empty() ? "" : "|") + action;
    const auto actions = decisions::suggested_actions_of(joined);
    for (const auto& action : actions) {
      card.suggested_actions.push_back(action.label);
      card.suggested_answers.push_back(action.answer);
    }
    card.answer_placeholder = answer_placeholder(parse_ask_kind(c.kind), !actions.empty());
    out.cards.push_back(std::move(card));
  }
  out.count = out.cards.size();
  return out;
}

}  // namespace qm::desktop
