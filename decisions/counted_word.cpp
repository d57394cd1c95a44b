#include "decisions/counted_word.h"

#include <cstdint>
#include <limits>

#include "decisions/language.h"
#include "decisions/text_rules.h"

namespace qm::decisions {

namespace {

// An optional sign, then ASCII digits only, within a signed 64-bit value.
std::optional<std::int64_t> read_count(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Gathered as a negative number, whose range reaches one further.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace

std::optional<std::string> counted_ui_word(std::string_view group, std::string_view key,
                                           const std::vector<Placeholder>& pairs, const TextLocale& locale) {
  const Placeholder* count = nullptr;
  for (const Placeholder& p : pairs) {
    if (p.first == "count") {
      count = &p;
      break;
    }
  }
  if (count != nullptr) {
    if (auto n = read_count(count->second); n && lookup_text(group, std::string(key) + "_other", locale)) {
      std::vector<Placeholder> others;
      for (const Placeholder& p : pairs) {
        if (p.first != "count") others.push_back(p);
      }
      // "Mac" as a word reads "PC", as in lookup_ui_word; "Machine" stays.
      return replace_word(plural_category(group, key, *n, std::move(others), locale), "Mac", "PC");
    }
  }
  auto text = lookup_ui_word(group, key, locale);
  if (!text) return std::nullopt;
  if (pairs.empty()) return text;
  return fill_placeholders(*text, pairs);
}

}  // namespace qm::decisions
