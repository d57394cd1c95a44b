#include "decisions/question_repair.h"

#include "codec/codec.h"
#include "codec/json_value.h"
#include "base/text.h"

namespace qm::decisions {

namespace {

constexpr std::string_view kOpen = "<parameter name=\"";
constexpr std::string_view kNameEnd = "\">";

}  // namespace

std::string strip_closing_tags(std::string_view text) {
  std::string_view t = base::trim(text);
  for (;;) {
    const std::size_t at = t.rfind("</");
    if (at == std::string_view::npos || at + 2 >= t.size() || t.back() != '>' ||
        t.find('\n', at) != std::string_view::npos)
      break;
    const std::string_view shorter = base::trim_end(t.substr(0, at));
    if (shorter.size() == t.size()) break;
    t = shorter;
  }
  return std::string(t);
}

std::optional<ParameterLeftovers> split_parameter_leftovers(std::string_view text) {
  std::size_t marker = text.find(kOpen);
  if (marker == std::string_view::npos) return std::nullopt;
  ParameterLeftovers out{.head = strip_closing_tags(text.substr(0, marker)), .blocks = {}};
  while (marker != std::string_view::npos) {
    const std::size_t name_at = marker + kOpen.size();
    const std::size_t name_end = text.find(kNameEnd, name_at);
    if (name_end == std::string_view::npos) break;
    const std::size_t value_at = name_end + kNameEnd.size();
    const std::size_t next = text.find(kOpen, value_at);
    const std::string_view value =
        text.substr(value_at, next == std::string_view::npos ? std::string_view::npos : next - value_at);
    out.blocks.emplace_back(std::string(text.substr(name_at, name_end - name_at)), strip_closing_tags(value));
    marker = next;
  }
  if (out.blocks.empty()) return std::nullopt;
  return out;
}

QuestionRepair repair_question_params(const std::optional<std::string>& context, const std::optional<std::string>& note,
                                      bool has_suggested_actions) {
  QuestionRepair out{.repaired = {}, .swallowed = {}, .context = context, .note = note, .suggested_actions_text = {}};
  if (!context) return out;
  auto leftovers = split_parameter_leftovers(*context);
  if (!leftovers) return out;
  out.context = std::move(leftovers->head);
  out.repaired.emplace_back("context");
  for (auto& [name, value] : leftovers->blocks) {
    if (name == "note") {
      if (note || value.empty()) continue;
      out.note = std::move(value);
      out.repaired.emplace_back("note");
    } else if (name == "suggested_actions") {
      if (has_suggested_actions || value.empty()) continue;
      out.suggested_actions_text = std::move(value);
      out.repaired.emplace_back("suggested_actions");
    } else {
      out.swallowed.emplace_back(std::move(name), std::move(value));
    }
  }
  return out;
}

std::optional<std::vector<SuggestedAction>> parse_suggested_actions_text(std::string_view text) {
  auto value = codec::read_from_text<json::Value>(base::trim(text));
  if (!value || !value->is_array()) return std::nullopt;
  std::vector<SuggestedAction> out;
  for (const json::Value& item : value->as_array()) {
    const json::Value* label = item.is_object() ? item.find("label") : nullptr;
    if (label == nullptr || !label->is_string()) return std::nullopt;
    SuggestedAction action{.label = label->as_string(), .answer = std::nullopt};
    if (const json::Value* answer = item.find("answer"); answer != nullptr && answer->is_string())
      action.answer = answer->as_string();
    out.push_back(std::move(action));
  }
  return out;
}

}  // namespace qm::decisions
