#include "desktop-app/money/money_texts.h"

#include <array>
#include <cctype>
#include <limits>

#include "base/text.h"

namespace qm::desktop {

namespace {

constexpr std::string_view kNoBreakSpace = "\u00A0";
constexpr std::string_view kNarrowNoBreakSpace = "\u202F";
constexpr std::string_view kMinusSign = "\u2212";

std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

MoneyStyle money_style_for(std::string_view language) {
  const std::string code = lowered_ascii(language);
  constexpr std::array<std::string_view, 6> dotted = {"de", "it", "es", "pt", "da", "vi"};
  constexpr std::array<std::string_view, 9> spaced = {"fr", "sv", "fi", "nb", "cs", "pl", "ru", "uk", "et"};
  if (code.size() == 2) {
    for (auto l : dotted) {
      if (code == l) return {",", ".", true, true};
    }
    for (auto l : spaced) {
      if (code == l) return {",", std::string(kNoBreakSpace), true, true};
    }
    if (code == "nl") return {",", ".", false, true};
    if (code == "tr" || code == "id") return {",", ".", false, false};
  }
  return {".", ",", false, false};
}

std::string format_money_digits(std::int64_t cents, std::string_view language, bool always_cents) {
  const MoneyStyle style = money_style_for(language);
  // The absolute value in unsigned arithmetic, so the smallest value has one.
  const std::uint64_t magnitude =
      cents < 0 ? static_cast<std::uint64_t>(-(cents + 1)) + 1u : static_cast<std::uint64_t>(cents);
  const std::string euros = std::to_string(magnitude / 100u);
  const std::uint64_t rest = magnitude % 100u;
  std::string out = cents < 0 ? std::string(kMinusSign) : std::string();
  for (std::size_t i = 0; i < euros.size(); ++i) {
    if (i > 0 && (euros.size() - i) % 3 == 0) out += style.group;
    out += euros[i];
  }
  if (always_cents || rest != 0) {
    out += style.decimal;
    out += static_cast<char>('0' + rest / 10u);
    out += static_cast<char>('0' + rest % 10u);
  }
  return out;
}

std::string format_money(std::int64_t cents, std::string_view language) {
  const MoneyStyle style = money_style_for(language);
  // The digits of the absolute value: the sign comes from here.
  std::string digits = format_money_digits(cents, language, false);
  if (cents < 0) digits.erase(0, kMinusSign.size());
  const std::string sign = cents < 0 ? std::string(kMinusSign) : std::string();
  const std::string space = style.space ? std::string(kNoBreakSpace) : std::string();
  if (style.symbol_after) return sign + digits + space + "€";
  return sign + "€" + space + digits;
}

std::optional<std::int64_t> parse_money_amount(std::string_view raw) {
  std::string text(raw);
  replace_all(text, kMinusSign, "-");
  for (std::string_view gone : {std::string_view("€"), kNarrowNoBreakSpace, kNoBreakSpace, std::string_view(" ")}) {
    replace_all(text, gone, "");
  }
  if (text.empty() || text == "-" || text == "\u2014") return std::nullopt;
  const std::size_t comma = text.find(','), dot = text.find('.');
  if (comma != std::string::npos && dot != std::string::npos) {
    if (comma > dot) {
      replace_all(text, ".", "");
      replace_all(text, ",", ".");
    } else {
      replace_all(text, ",", "");
    }
  } else if (comma != std::string::npos) {
    replace_all(text, ",", ".");
  }
  bool negative = false;
  std::string_view rest = text;
  if (rest.starts_with('-')) {
    negative = true;
    rest.remove_prefix(1);
  } else if (rest.starts_with('+')) {
    rest.remove_prefix(1);
  }
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point + 1);
  if (!all_ascii_digits(whole) || !all_ascii_digits(fraction)) return std::nullopt;
  if (whole.empty() && fraction.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t euros = 0;
  for (char c : whole) {
    const int digit = c - '0';
    if (euros > (kMax - digit) / 10) return std::nullopt;
    euros = euros * 10 + digit;
  }
  if (euros > kMax / 100) return std::nullopt;
  std::int64_t cents = euros * 100;
  std::int64_t part = 0;
  if (!fraction.empty()) part += (fraction[0] - '0') * 10;
  if (fraction.size() > 1) part += fraction[1] - '0';
  if (fraction.size() > 2 && fraction[2] >= '5') part += 1;
  if (cents > kMax - part) return std::nullopt;
  cents += part;
  return negative ? -cents : cents;
}

std::optional<std::int64_t> verified_savings_per_year(std::string_view text) {
  constexpr std::string_view phrase = "running total of verified savings:";
  const std::string lowered = lowered_ascii(text);
  const std::size_t at = lowered.find(phrase);
  if (at == std::string::npos) return std::nullopt;
  std::string_view line = text.substr(at + phrase.size());
  line = line.substr(0, line.find('\n'));
  const std::size_t open = line.find("**");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find("**", open + 2);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view bold = base::trim(line.substr(open + 2, close - open - 2));
  if (lowered_ascii(bold).find("year") == std::string::npos) return std::nullopt;
  const std::size_t first = bold.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t end = first;
  while (end < bold.size() &&
         (std::isdigit(static_cast<unsigned char>(bold[end])) || bold[end] == ',' || bold[end] == '.')) {
    ++end;
  }
  auto amount = parse_money_amount(bold.substr(first, end - first));
  if (!amount || *amount <= 0) return std::nullopt;
  return amount;
}

}  // namespace qm::desktop
