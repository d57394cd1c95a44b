#include "decisions/acceptance_answers.h"

#include <algorithm>

namespace qm::decisions {

std::string_view acceptance_decision_name(AcceptanceDecision decision) {
  switch (decision) {
    case AcceptanceDecision::proceed:
      return "proceed";
    case AcceptanceDecision::withheld:
      return "withheld";
    case AcceptanceDecision::present:
      break;
  }
  return "present";
}

AcceptanceDecision acceptance_decision(std::optional<std::string_view> slug,
                                       const std::optional<AcceptanceRecord>& record) {
  if (!record) return AcceptanceDecision::present;
  if (record->accepted_at) return AcceptanceDecision::proceed;
  const std::string_view wanted = slug.value_or(kGeneralAcceptanceSlug);
  if (std::ranges::find(record->declined, wanted) != record->declined.end()) return AcceptanceDecision::withheld;
  return AcceptanceDecision::present;
}

AcceptanceRecord accept_acceptance(const std::optional<AcceptanceRecord>& record, std::string_view stamp,
                                   std::optional<std::string_view> slug,
                                   std::optional<std::string_view> question_text) {
  std::optional<AcceptanceQuestion> question;
  if (slug) question = AcceptanceQuestion{std::string(*slug), std::string(question_text.value_or(""))};
  AcceptanceRecord out = record_acceptance(record, stamp, slug.value_or(kGeneralAcceptanceSlug), question, "Tallyfern");
  // The question's text is left out when the person's answer named none.
  if (!record || !record->accepted_at) {
    if (!question_text) out.at_question_text.reset();
  }
  return out;
}

AcceptanceRecord decline_acceptance(const std::optional<AcceptanceRecord>& record,
                                    std::optional<std::string_view> slug) {
  AcceptanceRecord out = record.value_or(AcceptanceRecord{});
  const std::string wanted(slug.value_or(kGeneralAcceptanceSlug));
  if (std::ranges::find(out.declined, wanted) == out.declined.end()) out.declined.push_back(wanted);
  return out;
}

json::Value acceptance_copy(int mode, bool provider_is_openai, std::string_view product, std::string_view product_terms,
                            const TextLocale& locale) {
  const bool decline_quits = mode == 1;
  const AcceptanceCardTexts texts = acceptance_card_texts(false, base::Edition::Tallyfern, decline_quits, product,
                                                          product_terms, provider_is_openai, locale);
  json::Value points = json::Value::array();
  for (const std::string& paragraph : texts.paragraphs) points.push_back(json::Value(paragraph));
  json::Value terms = json::Value::array();
  for (const LinkSegment& run : texts.terms) {
    json::Value item = json::Value::object();
    item["text"] = json::Value(run.text);
    if (run.link && run.target) item["url"] = json::Value(*run.target);
    terms.push_back(std::move(item));
  }
  json::Value out = json::Value::object();
  out["opening"] = json::Value(texts.opening);
  out["withhold_index"] = json::Value(static_cast<long long>(decline_quits || texts.paragraphs.size() < 2 ? -1 : 1));
  out["points"] = std::move(points);
  out["terms"] = std::move(terms);
  out["accept_label"] = json::Value(texts.accept);
  out["decline_label"] = json::Value(texts.decline);
  out["decline_answer"] = json::Value(texts.decline_reply);
  out["provider"] = json::Value(std::string(provider_is_openai ? "OpenAI" : "Anthropic"));
  out["product"] = json::Value(std::string(product));
  return out;
}

}  // namespace qm::decisions
