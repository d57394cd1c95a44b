#include "desktop-app/money/money_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codec/codec.h"
#include "base/text.h"
#include "base/unicode.h"
#include "desktop-app/money/money_home_rows.h"
#include "desktop-app/money/money_periods.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

using Wide = __int128;

// Cents as units with a fraction, for the chart only.
double units(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

double to_cents_rounded(double value) { return std::round(value * 100.0) / 100.0; }

// What a payment of negative cents spent; the smallest value saturates.
std::int64_t spent_of(std::int64_t cents) {
  return cents == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -cents;
}

bool close_together(std::int64_t smallest, std::int64_t largest) {
  return static_cast<Wide>(smallest) * 135 >= static_cast<Wide>(largest) * 100;
}

std::string key_of_certainty(Certainty c) {
  switch (c) {
    case Certainty::you_said:
      return "you_said";
    case Certainty::guess:
      return "guess";
    case Certainty::unnamed:
      return "unnamed";
    default:
      return "named";
  }
}

// One month's entry; adds its spending groups to `costs`.
MoneyChartMonth month_entry(const std::vector<LedgerRow>& rows, const std::set<std::string>& regular,
                            const decisions::TextLocale& words, std::map<std::string, std::int64_t>& costs) {
  const std::string unnamed_label = ui_text("money", "outline_unnamed_group", words);
  MoneyChartMonth entry;
  MoneyChartKinds& kinds = entry.kinds;
  std::map<std::string, std::int64_t> totals;
  for (const auto& g : group_rows(rows, std::nullopt, {}, {}, words)) {
    totals[g.label] = add_cents(totals[g.label], g.total);
    if (g.total >= 0) continue;
    std::int64_t committed = 0, everyday = 0, one_off = 0;
    for (const auto& r : g.rows) {
      if (!r.cents || *r.cents >= 0) continue;
      const std::int64_t spent = spent_of(*r.cents);
      std::int64_t& bucket = regular.contains(payee_key(r)) ? committed : (*r.cents <= -15000 ? one_off : everyday);
      bucket = add_cents(bucket, spent);
    }
    const double sum = static_cast<double>(committed) + static_cast<double>(everyday) + static_cast<double>(one_off);
    if (sum <= 0) continue;
    const double share = -static_cast<double>(g.total) / sum;
    kinds.committed += static_cast<double>(committed) / 100.0 * share;
    kinds.everyday += static_cast<double>(everyday) / 100.0 * share;
    kinds.one_off += static_cast<double>(one_off) / 100.0 * share;
  }
  for (const auto& [label, total] : totals) {
    entry.groups[label] = units(total);
    if (label != unnamed_label && total < 0) costs[label] = add_cents(costs[label], spent_of(total));
  }
  std::map<std::string, std::int64_t> sure = {{"named", 0}, {"you_said", 0}, {"guess", 0}, {"unnamed", 0}};
  for (const auto& r : rows) {
    if (!r.cents || *r.cents >= 0) continue;
    std::int64_t& sum = sure[key_of_certainty(r.certainty)];
    sum = add_cents(sum, spent_of(*r.cents));
  }
  for (const auto& [key, cents] : sure) entry.certainty[key] = units(cents);
  kinds = {to_cents_rounded(kinds.committed), to_cents_rounded(kinds.everyday), to_cents_rounded(kinds.one_off)};
  return entry;
}

std::optional<MoneyLedgerWorth> ledger_worth(std::string_view ledger_text) {
  std::int64_t not_looked = 0, kept = 0, on_it = 0, saved = 0;
  bool any = false;
  for (const auto& c : read_commitments(ledger_text)) {
    if (!c.yearly_cents || base::ascii_lower(base::trim(c.recoverable)) == "none") continue;
    const std::string_view status = c.status;
    const std::string word = base::unicode_lower(base::trim(status.substr(0, status.find(':'))));
    std::int64_t* bucket = nullptr;
    if (word == "kept")
      bucket = &kept;
    else if (word == "yours" || word == "asked" || word == "cancelled")
      bucket = &on_it;
    else if (word == "found" || word == "unknown")
      bucket = &not_looked;
    else if (word == "verified")
      bucket = &saved;
    if (!bucket) continue;
    *bucket = add_cents(*bucket, *c.yearly_cents);
    any = true;
  }
  if (!any) return std::nullopt;
  return MoneyLedgerWorth{units(kept), units(not_looked), units(on_it), units(saved)};
}

}  // namespace

std::string payee_key(const LedgerRow& row) { return row.name.empty() ? row.bank_text : row.name; }

std::set<std::string> regular_payees(
    const std::map<std::string, std::map<std::string, std::vector<std::int64_t>>>& spent) {
  std::set<std::string> regular;
  for (const auto& [payee, months] : spent) {
    if (months.size() < 3) continue;
    bool crowded = false;
    std::vector<std::int64_t> singles, totals;
    for (const auto& [month, amounts] : months) {
      if (amounts.size() > 3) crowded = true;
      std::int64_t total = 0;
      for (std::int64_t a : amounts) total = add_cents(total, a);
      singles.insert(singles.end(), amounts.begin(), amounts.end());
      totals.push_back(total);
    }
    const auto [low, high] = std::minmax_element(singles.begin(), singles.end());
    const auto [low_month, high_month] = std::minmax_element(totals.begin(), totals.end());
    if (crowded) continue;
    if ((*low > 0 && close_together(*low, *high)) || (*low_month >= 1 && close_together(*low_month, *high_month))) {
      regular.insert(payee);
    }
  }
  return regular;
}

std::optional<MoneyChart> chart_context(const MonthNotes& month_notes, std::string_view ledger_text,
                                        const decisions::TextLocale& words) {
  if (month_notes.empty()) return std::nullopt;
  std::vector<std::pair<std::string, std::vector<LedgerRow>>> months;
  std::string currency = "EUR";
  for (const auto& [month, text] : month_notes) {
    if (!is_year_month(month)) continue;
    months.emplace_back(month, read_ledger_rows(text));
    if (auto named = money_frontmatter_field(text, "currency"); named && !named->empty()) currency = *named;
  }
  std::map<std::string, std::map<std::string, std::vector<std::int64_t>>> spent;
  for (const auto& [month, rows] : months) {
    for (const auto& r : rows) {
      if (r.cents && *r.cents < 0) spent[payee_key(r)][month].push_back(spent_of(*r.cents));
    }
  }
  const auto regular = regular_payees(spent);
  std::map<std::string, std::int64_t> costs;
  MoneyChart chart;
  chart.currency = currency;
  for (const auto& [month, rows] : months) chart.months[month] = month_entry(rows, regular, words, costs);
  std::vector<std::pair<std::string, std::int64_t>> ranked(costs.begin(), costs.end());
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [label, cost] : ranked) chart.groups.push_back(label);
  chart.ledger = ledger_worth(ledger_text);
  return chart;
}

std::optional<std::string> spoken_for(const std::optional<std::string>& show, const std::optional<MoneyChart>& chart) {
  if (!show || !chart) return std::nullopt;
  std::vector<std::string> keys;
  for (const auto& [key, value] : chart->months) keys.emplace_back(key);
  std::vector<std::string> shown;
  for (const auto& m : months_of_period(*show)) {
    if (std::binary_search(keys.begin(), keys.end(), m)) shown.push_back(m);
  }
  if (shown.empty()) return std::nullopt;
  std::string from = shown.front();
  const std::string to = shown.back();
  if (shown.size() == 1) {
    const auto below = std::lower_bound(keys.begin(), keys.end(), to);
    const auto count = below - keys.begin();
    if (count >= 2)
      from = *(below - 2);
    else if (count == 1)
      from = keys.front();
  }
  return codec::to_json_text(MoneySpokenFor{"spoken-for", {from, to}});
}

}  // namespace qm::desktop
