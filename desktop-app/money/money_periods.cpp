#include "desktop-app/money/money_periods.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>

#include <fmt/core.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/language.h"
#include "decisions/small_parsers.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_month_key(std::string_view text) {
  return text.size() == 7 && text[4] == '-' && decisions::parse_whole_number(text.substr(0, 4)) &&
         decisions::parse_whole_number(text.substr(5, 2));
}

std::string month_key(std::int64_t year, std::int64_t month) { return fmt::format("{:04}-{:02}", year, month); }

}  // namespace

PeriodKind period_kind(std::string_view text) {
  if (text.size() == 4 && decisions::parse_whole_number(text)) return {PeriodTag::year, 0, {}};
  if (text.size() == 7) {
    if (is_month_key(text)) return {PeriodTag::month, 0, {}};
    if (text.substr(4).starts_with("-Q") && decisions::parse_whole_number(text.substr(0, 4)))
      return {PeriodTag::quarter, 0, {}};
  }
  const std::size_t at = text.find("m-");
  if (at != std::string_view::npos) {
    const auto n = decisions::parse_whole_number(text.substr(0, at));
    const std::string_view end = text.substr(at + 2);
    if (n && *n >= 2 && *n <= 36 && is_month_key(end))
      return {PeriodTag::rolling, static_cast<int>(*n), std::string(end)};
  }
  return {};
}

std::vector<std::string> months_of_period(std::string_view period) {
  const PeriodKind kind = period_kind(period);
  std::vector<std::string> months;
  switch (kind.tag) {
    case PeriodTag::month:
      months.emplace_back(period);
      break;
    case PeriodTag::quarter: {
      const char digit = period[6];
      const int n = digit >= '1' && digit <= '9' ? digit - '0' : 1;
      for (int m = 3 * n - 2; m <= 3 * n; ++m) months.push_back(fmt::format("{}-{:02}", period.substr(0, 4), m));
      break;
    }
    case PeriodTag::year:
      for (int m = 1; m <= 12; ++m) months.push_back(fmt::format("{}-{:02}", period, m));
      break;
    case PeriodTag::rolling: {
      const std::int64_t last = *decisions::parse_whole_number(kind.end_month.substr(0, 4)) * 12 +
                                *decisions::parse_whole_number(kind.end_month.substr(5)) - 1;
      for (std::int64_t i = last - kind.count + 1; i <= last; ++i) {
        const std::int64_t year = i >= 0 ? i / 12 : -((-i + 11) / 12);
        months.push_back(month_key(year, i - year * 12 + 1));
      }
      break;
    }
    case PeriodTag::none:
      break;
  }
  return months;
}

bool is_year_month(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || text.find('-', dash + 1) != std::string_view::npos) return false;
  std::string_view year = text.substr(0, dash);
  if (year.starts_with('+')) year.remove_prefix(1);
  const std::string_view month = text.substr(dash + 1);
  if (year.size() != 4 || !all_digits(year) || month.size() != 2 || !all_digits(month)) return false;
  const int m = (month[0] - '0') * 10 + (month[1] - '0');
  return m >= 1 && m <= 12;
}

std::optional<std::string> date_prefix(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  const std::string_view d = text.substr(0, 10);
  if (!all_digits(d.substr(0, 4)) || d[4] != '-' || d[7] != '-' || !all_digits(d.substr(5, 2)) ||
      !all_digits(d.substr(8, 2))) {
    return std::nullopt;
  }
  const int month = (d[5] - '0') * 10 + (d[6] - '0'), day = (d[8] - '0') * 10 + (d[9] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return std::string(d);
}

std::vector<std::string> order_periods(const std::vector<std::string>& file_names) {
  std::map<int, std::string> rolling;             // N -> the window with the greatest month
  std::array<std::vector<std::string>, 3> kinds;  // months, quarters, years
  for (const auto& name : file_names) {
    if (!name.ends_with(".md")) continue;
    const std::string stem = name.substr(0, name.size() - 3);
    const PeriodKind kind = period_kind(stem);
    switch (kind.tag) {
      case PeriodTag::rolling: {
        auto [at, fresh] = rolling.try_emplace(kind.count, stem);
        if (!fresh && period_kind(at->second).end_month < kind.end_month) at->second = stem;
        break;
      }
      case PeriodTag::month:
        kinds[0].push_back(stem);
        break;
      case PeriodTag::quarter:
        kinds[1].push_back(stem);
        break;
      case PeriodTag::year:
        kinds[2].push_back(stem);
        break;
      case PeriodTag::none:
        break;
    }
  }
  std::vector<std::string> out;
  for (auto it = rolling.rbegin(); it != rolling.rend(); ++it) out.push_back(it->second);
  for (auto& list : kinds) {
    std::sort(list.begin(), list.end(), std::greater<>());
    out.insert(out.end(), list.begin(), list.end());
  }
  return out;
}

std::vector<std::string> order_period_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto& key : keys) names.push_back(key + ".md");
  return order_periods(names);
}

bool is_sub_period(std::string_view prefix, std::optional<std::string_view> excluded, std::string_view key) {
  return period_kind(key).tag != PeriodTag::rolling && key.starts_with(prefix) && key.size() > prefix.size() &&
         (!excluded || key != *excluded);
}

std::string a_year_text(std::string_view text, const decisions::TextLocale& words) {
  const std::size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::string(text);
  const std::size_t end = text.find_first_not_of("0123456789,.", first);
  const auto cents = parse_money_amount(text.substr(first, end == std::string_view::npos ? end : end - first));
  if (!cents) return std::string(text);
  std::string amount = format_money(*cents, words.language);
  if (base::unicode_lower(text).find("year") == std::string::npos) return amount;
  return ui_text("money", "ledger_a_year", words, {{"amount", std::move(amount)}});
}

std::string ledger_actions_text(std::string_view text, const decisions::TextLocale& words) {
  const std::string lowered = base::unicode_lower(text);
  const std::string_view word = std::string_view(lowered).substr(0, lowered.find(' '));
  std::optional<std::int64_t> count = decisions::parse_whole_number(word);
  constexpr std::array<std::string_view, 5> kWords = {"one", "two", "three", "four", "five"};
  for (std::size_t i = 0; !count && i < kWords.size(); ++i) {
    if (word == kWords[i]) count = static_cast<std::int64_t>(i + 1);
  }
  if (!count) return std::string(text);
  return decisions::plural_category("money", "ledger_actions", *count, {}, words);
}

std::string text_after_label(std::string_view lowered, std::string_view label, std::string_view written) {
  const std::size_t at = lowered.find(label);
  if (at == std::string_view::npos) return "";
  const std::string_view from = lowered.size() == written.size() ? written : lowered;
  std::string_view rest = from.substr(at + label.size());
  const std::size_t a = rest.find_first_not_of(": ");
  if (a == std::string_view::npos) return "";
  rest = rest.substr(a);
  return std::string(rest.substr(0, rest.find_last_not_of(": ") + 1));
}

std::string strip_label_prefix(std::string_view text, std::string_view prefix) {
  const std::string lowered = base::unicode_lower(text);
  if (prefix.empty() || lowered.size() != text.size() || !lowered.starts_with(base::unicode_lower(prefix))) {
    return std::string(text);
  }
  std::string_view rest = text.substr(std::min(prefix.size(), text.size()));
  // Blanks, commas, colons and middle dots, from both ends.
  const auto strip_one = [](std::string_view& t, bool front) {
    for (std::string_view s :
         {std::string_view(" "), std::string_view(","), std::string_view(":"), std::string_view("\u00B7")}) {
      if (front ? t.starts_with(s) : t.ends_with(s)) {
        front ? t.remove_prefix(s.size()) : t.remove_suffix(s.size());
        return true;
      }
    }
    return false;
  };
  while (strip_one(rest, true)) {}
  while (strip_one(rest, false)) {}
  return std::string(rest);
}

MoneyAxis default_axis(const decisions::TextLocale& words) {
  return {ui_text("money", "axis_usual", words), "category", {}};
}

}  // namespace qm::desktop
