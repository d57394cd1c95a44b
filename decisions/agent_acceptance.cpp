#include "decisions/agent_acceptance.h"

#include "base/text.h"

namespace qm::decisions {

std::optional<AcceptanceRecord> parse_acceptance_record(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  auto record = codec::read_from_text<AcceptanceRecord>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::string acceptance_record_json(const AcceptanceRecord& record) {
  return codec::to_json_text(record, json::Layout::pretty);
}

bool is_consent_kind(std::optional<std::string_view> kind) { return kind && base::trim(*kind) == "consent"; }

std::vector<LinkSegment> split_link_segments(std::string_view text, const std::vector<std::string>& targets) {
  std::vector<LinkSegment> out;
  size_t next_target = 0;
  size_t pos = 0;
  while (true) {
    const size_t open = text.find("[[", pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find("]]", open);
    if (close == std::string_view::npos) break;
    if (open > pos) out.push_back({std::string(text.substr(pos, open - pos)), std::nullopt, false});
    LinkSegment link{std::string(text.substr(open + 2, close - open - 2)), std::nullopt, true};
    if (next_target < targets.size()) link.target = targets[next_target++];
    out.push_back(std::move(link));
    pos = close + 2;
  }
  if (pos < text.size()) out.push_back({std::string(text.substr(pos)), std::nullopt, false});
  return out;
}

namespace {

constexpr std::string_view kOpenAiTerms = "https://openai.com/policies/terms-of-use";
constexpr std::string_view kAnthropicTerms = "https://www.anthropic.com/legal/consumer-terms";

std::string card_text(bool on_mac, std::string_view key, const std::vector<Placeholder>& placeholders,
                      const TextLocale& locale) {
  std::optional<std::string> text;
  if (on_mac) {
    if (auto plain = lookup_text("sessions", key, locale)) text = std::string(*plain);
  }
  if (!text) text = lookup_ui_word("sessions", key, locale);
  if (!text) return missing_text_marker("sessions", key);
  return fill_placeholders(*text, placeholders);
}

struct EditionWords {
  std::string work;
  std::string_view reply;
};

EditionWords edition_words(base::Edition edition, const TextLocale& locale, bool on_mac) {
  using base::Edition;
  constexpr std::string_view kDataReply =
      "I will fetch this one myself \u2014 don\u2019t sign into the portal for it. I\u2019ll put the file in the data "
      "folder. Carry on with everything else.";
  switch (edition) {
    case Edition::FennickAi:
      return {card_text(on_mac, "acceptance_work_letter", {}, locale),
              "I will fetch this one myself \u2014 don\u2019t sign into the portal for it. I\u2019ll put the file in "
              "the period folder. Carry on with everything else."};
    case Edition::Pennyrook:
      return {card_text(on_mac, "acceptance_work_money", {}, locale),
              "I will fetch this one myself \u2014 don\u2019t sign into the portal for it. I\u2019ll put the export "
              "in the money folder. Carry on with everything else."};
    case Edition::Lurewell:
    case Edition::Tallyfern:
      return {card_text(on_mac, "acceptance_work_data", {}, locale), kDataReply};
    case Edition::Quillmoor:
    case Edition::Tonewell:
    case Edition::Hearthly:
      break;
  }
  return {card_text(on_mac, "acceptance_work_hunt", {}, locale), kDataReply};
}

}  // namespace

AcceptanceCardTexts acceptance_card_texts(bool on_mac, base::Edition edition, bool decline_quits,
                                          std::string_view product, std::string_view product_terms,
                                          bool provider_is_openai, const TextLocale& locale) {
  const std::string provider = provider_is_openai ? "OpenAI" : "Anthropic";
  const std::vector<Placeholder> names{{"product", std::string(product)}, {"provider", provider}};
  AcceptanceCardTexts out;
  out.opening = card_text(on_mac, "acceptance_opening", names, locale);
  out.paragraphs.push_back(card_text(on_mac, "acceptance_body", names, locale));
  out.terms = split_link_segments(
      card_text(on_mac, "acceptance_terms", names, locale),
      {std::string(product_terms), std::string(provider_is_openai ? kOpenAiTerms : kAnthropicTerms)});
  if (decline_quits) {
    out.decline = card_text(on_mac, "acceptance_decline_quit", names, locale);
  } else {
    const EditionWords words = edition_words(edition, locale, on_mac);
    out.paragraphs.push_back(card_text(on_mac, "acceptance_withhold", {{"work", words.work}}, locale));
    out.decline = card_text(on_mac, "acceptance_decline_fetch", names, locale);
    out.decline_reply = std::string(words.reply);
  }
  out.accept = card_text(on_mac, "acceptance_accept", names, locale);
  return out;
}

AcceptanceRecord record_acceptance(const std::optional<AcceptanceRecord>& earlier, std::string_view accepted_at,
                                   std::optional<std::string_view> trigger,
                                   const std::optional<AcceptanceQuestion>& question, std::string_view product) {
  if (earlier && earlier->accepted_at) return *earlier;
  AcceptanceRecord record;
  record.accepted_at = std::string(accepted_at);
  record.wording = kAcceptanceWording;
  record.product = std::string(product);
  record.at_trigger = std::string(trigger.value_or("setup:browser-check"));
  if (question) {
    record.at_question = question->id;
    record.at_question_text = question->text;
  }
  if (earlier) record.declined = earlier->declined;
  return record;
}

}  // namespace qm::decisions
