#include "decisions/ledger_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "decisions/text_rules.h"

namespace qm::decisions {
namespace {

bool all_ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string format_amount(double amount, bool plus, std::string_view thousands, std::string_view decimal) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", std::fabs(amount));
  const std::string_view written(buf);
  const size_t point = written.find('.');
  const std::string_view whole = written.substr(0, point);
  const std::string_view decimals = point == std::string_view::npos ? "00" : written.substr(point + 1);
  std::string out = plus && amount > 0 ? "+" : "";
  for (size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) out += thousands;
    out += whole[i];
  }
  out += decimal;
  out += decimals;
  return out;
}

std::optional<std::string> leading_year(std::string_view text) {
  if (text.size() < 4 || !all_ascii_digits(text.substr(0, 4))) return std::nullopt;
  return std::string(text.substr(0, 4));
}

std::string short_date(std::string_view date, std::optional<std::string_view> year) {
  const auto pieces = split_on(date, '-');
  if (pieces.size() == 3 && pieces[0].size() == 4 && all_ascii_digits(pieces[0]) && (!year || pieces[0] == *year)) {
    return std::string(pieces[1]) + "-" + std::string(pieces[2]);
  }
  return std::string(date);
}

}  // namespace qm::decisions
