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
      // The plural form of the count; "Mac" as a word reads "PC" in the
      // stored text, as in lookup_ui_word, before the values are filled in,
      // so a value that says "Mac" (a file, a device's name) keeps it.
      const std::string_view category = plural_rule(locale.language, *n);
      auto form = lookup_text(group, std::string(key) + "_" + std::string(category), locale);
      if (!form) form = lookup_text(group, std::string(key) + "_" + "other", locale);
      std::vector<Placeholder> filled;
      for (const Placeholder& p : pairs) {
        if (p.first != "count") filled.push_back(p);
      }
      filled.emplace_back("count", std::to_string(*n));
      return fill_for_display(replace_word(*form, "Mac", "PC"), filled, locale);
    }
  }
  auto text = lookup_ui_word(group, key, locale);
  if (!text) return std::nullopt;
  if (pairs.empty()) return text;
  return fill_for_display(*text, pairs, locale);
}

}  // namespace qm::decisions
