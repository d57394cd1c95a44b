#include "desktop-app/inbox/questions_screen.h"

#include <algorithm>

#include "core-lib/utils/text.h"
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

json::Value text_or_null(const std::optional<std::string>& value) { return value ? json::Value(*value) : json::Value(); }

std::string_view answer_placeholder(AskKind kind, bool has_actions) {
  if (!has_actions) return "Answer \u2014 or hold to speak";
  switch (kind) {
    case AskKind::login: return "Or tell me to look somewhere else\u2026";
    case AskKind::missing_doc: return "Or say why\u2026";
    case AskKind::allocation: return "Or give me a rule instead\u2026";
    default: return "Or answer in your own words\u2026";
  }
}

}  // namespace

bool card_unplaced(const std::optional<std::string>& period) {
  if (!period) return true;
  const std::string_view p = utils::trim(*period);
  if (p.size() == 4 && digits(p)) return false;
  if (p.size() == 7 && p[4] == '-' && digits(p.substr(0, 4)) && digits(p.substr(5))) return false;
  return true;
}

std::optional<std::string_view> triage_phrase(const std::optional<std::string>& kind,
                                              const std::optional<std::string>& asked_by) {
  if (asked_by) {
    std::string who(utils::trim(*asked_by));
    std::transform(who.begin(), who.end(), who.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; });
    if (who == "accountant") return "from your accountant";
  }
  switch (parse_ask_kind(kind)) {
    case AskKind::login:
    case AskKind::photos: return "needs your PC";
    case AskKind::judgment:
    case AskKind::allocation: return "a judgement call";
    case AskKind::setup: return "a few details";
    case AskKind::missing_doc: return "something to find";
    case AskKind::payment: return "a bill to approve";
    default: return std::nullopt;
  }
}

json::Value questions_screen(StateTables& tables, const std::filesystem::path& folder) {
  json::Value cards = json::Value::array();
  for (const CardFile& file : open_cards_in(tables, folder)) {
    const auto& c = file.card;
    json::Value card = json::Value::object();
    card["slug"] = json::Value(c.slug);
    card["question"] = json::Value(c.question);
    card["note"] = text_or_null(c.note);
    card["review"] = text_or_null(c.review);
    card["kind"] = text_or_null(c.kind);
    card["asked_at"] = text_or_null(c.asked_at);
    card["asked_by"] = text_or_null(c.asked_by);
    card["period"] = text_or_null(c.period);
    card["unplaced"] = json::Value(card_unplaced(c.period));
    json::Value reasons = json::Value::array();
    for (auto reason : decisions::something_off_reasons(c.copy)) reasons.push_back(json::Value(decisions::off_reason_word(reason)));
    card["off_reasons"] = std::move(reasons);
    const auto triage = triage_phrase(c.kind, c.asked_by);
    card["triage_label"] = triage ? json::Value(*triage) : json::Value();
    std::string joined;
    for (const auto& action : c.suggested_actions) joined += (joined.empty() ? "" : "|") + action;
    json::Value labels = json::Value::array(), answers = json::Value::array();
    const auto actions = decisions::suggested_actions_of(joined);
    for (const auto& action : actions) {
      labels.push_back(json::Value(action.label));
      answers.push_back(json::Value(action.answer));
    }
    card["suggested_actions"] = std::move(labels);
    card["suggested_answers"] = std::move(answers);
    card["answer_placeholder"] = json::Value(answer_placeholder(parse_ask_kind(c.kind), !actions.empty()));
    card["send_label"] = json::Value("Send");
    cards.push_back(std::move(card));
  }
  json::Value out = json::Value::object();
  out["count"] = json::Value(static_cast<std::uint64_t>(cards.as_array().size()));
  out["cards"] = std::move(cards);
  return out;
}

}  // namespace qm::desktop
