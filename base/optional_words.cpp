#include "base/optional_words.h"

#include "base/debug_quote.h"
#include "base/text.h"

namespace qm::base {

std::string text_or_none(const std::optional<std::string>& value) { return value ? *value : std::string(kNoValue); }

std::string quoted_or_none(const std::optional<std::string>& value) {
  return value ? debug_quoted(*value) : std::string(kNoValue);
}

std::string words_with(std::string_view head, std::initializer_list<LabelledValue> parts) {
  std::string out(head);
  for (const LabelledValue& part : parts) {
    if (!part.value || trim(*part.value).empty()) continue;
    out += ' ';
    if (!part.label.empty()) {
      out += part.label;
      out += ' ';
    }
    out += *part.value;
  }
  return out;
}

}  // namespace qm::base
