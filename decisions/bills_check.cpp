#include "decisions/bills_check.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/civil_days.h"
#include "base/text.h"
#include "decisions/bill_rows.h"
#include "decisions/text_rules.h"

namespace qm::decisions {

namespace {

std::optional<int> digits(std::string_view text) {
  int value = 0;
  if (text.empty()) return std::nullopt;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + (ch - '0');
  }
  return value;
}

std::optional<std::int64_t> civil_day(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const std::int64_t days = base::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const auto back = base::civil_from_days(days);
  if (back.month != static_cast<unsigned>(month) || back.day != static_cast<unsigned>(day)) return std::nullopt;
  return days;
}

// "%d.%m.%Y" with a four-digit year.
std::optional<std::int64_t> read_dotted_day(std::string_view text) {
  const std::size_t a = text.find('.');
  const std::size_t b = a == std::string_view::npos ? a : text.find('.', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  const auto day = digits(text.substr(0, a));
  const auto month = digits(text.substr(a + 1, b - a - 1));
  const std::string_view year_text = text.substr(b + 1);
  const auto year = year_text.size() == 4 ? digits(year_text) : std::nullopt;
  if (!day || !month || !year || text.substr(0, a).size() > 2 || text.substr(a + 1, b - a - 1).size() > 2) {
    return std::nullopt;
  }
  return civil_day(*year, *month, *day);
}

bool counts(std::string_view status) {
  return status == "approved" || status == "failed" || status == "found" || status == "asked" || status == "later";
}

}  // namespace

std::string day_text(std::int64_t day) { return base::civil_day_text_of_days(day); }

std::optional<std::int64_t> read_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto year = digits(text.substr(0, 4));
  const auto month = digits(text.substr(5, 2));
  const auto day = digits(text.substr(8, 2));
  if (!year || !month || !day) return std::nullopt;
  return civil_day(*year, *month, *day);
}

std::int64_t bills_check_interval_days(std::string_view note) {
  const auto lines = split_lines(note);
  if (lines.empty() || base::trim(lines[0]) != "---") return kDefaultBillsInterval;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (base::trim(line) == "---") return kDefaultBillsInterval;
    constexpr std::string_view kKey = "check_every_days:";
    if (!line.starts_with(kKey)) continue;
    std::string_view value = base::trim(line.substr(kKey.size()));
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    if (value.starts_with('+')) value.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || value == "-") {
      return kDefaultBillsInterval;
    }
    return n;
  }
  return kDefaultBillsInterval;
}

std::vector<std::int64_t> parse_bill_due(std::string_view note) {
  std::vector<std::int64_t> out;
  const auto lines = split_lines(note);
  for (std::size_t i = 0; i < lines.size();) {
    const auto table = markdown_table_at(lines, i);
    if (!table) {
      ++i;
      continue;
    }
    const auto due = table_column(table->header, "due");
    const auto status = table_column(table->header, "status");
    if (due && status) {
      for (const auto& row : table->rows) {
        std::string word = *status < row.size() ? row[*status] : std::string();
        word = std::string(base::trim(std::string_view(word).substr(0, word.find(':'))));
        std::transform(word.begin(), word.end(), word.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (!counts(word) || *due >= row.size()) continue;
        const std::string_view cell = base::trim(row[*due]);
        auto day = read_day(cell);
        if (!day) day = read_dotted_day(cell);
        if (day) out.push_back(*day);
      }
    }
    i = std::max(table->end, i + 1);
  }
  return out;
}

BillsCheckKind decide_bills_check(std::int64_t today, const BillsCheck& record, const std::vector<std::int64_t>& due,
                                  std::int64_t interval) {
  if (record.last_look == today) return BillsCheckKind::done_today;
  if (!record.last_act) return BillsCheckKind::look;
  if (*record.last_act == today) return BillsCheckKind::done_today;
  const std::int64_t n = std::clamp<std::int64_t>(interval, 1, 60);
  if (today >= *record.last_act + n) return BillsCheckKind::act;
  for (const std::int64_t d : due) {
    const std::int64_t warn_from = d - 3;
    if (today >= warn_from && *record.last_act < warn_from) return BillsCheckKind::act;
  }
  return BillsCheckKind::look;
}

BillsCheckKind escalate_for_approved_bills(BillsCheckKind kind, std::string_view note) {
  if (kind != BillsCheckKind::look) return kind;
  const auto rows = read_bill_rows(note);
  const bool approved =
      std::any_of(rows.begin(), rows.end(), [](const BillRow& r) { return r.status_word == "approved"; });
  return approved ? BillsCheckKind::act : kind;
}

std::string bills_check_prompt(bool act, std::int64_t today, std::int64_t interval) {
  if (!act) {
    return fmt::format(
        "## Tonight is a bills LOOK ({})\n\nThe daemon started this round for the bills check (bills plan §2.6). Look "
        "only at what needs no bank sign-in: mail, the digital mailboxes' notifications, and the due dates already in "
        "`Notes/money/bills.md`. Update `bills.md` and `bills/` with anything new. **Do not raise a sign-in card and "
        "do not open a bank** tonight; the next act check does that. If nothing is new, end the run without a card.",
        day_text(today));
  }
  return fmt::format(
      "## Tonight is a bills ACT check ({})\n\nThe daemon started this round for the bills check (bills plan §2.6, "
      "every {} days or sooner when a bill is due). Start with **one sign-in card and nothing else** for the bank "
      "that holds the e-invoices, then run the bills pass as the skill says (*Bills: seen before they are due*), and "
      "pay every bill whose OK still holds, as *Paying a bill* says: one sign-in for all of them, each checked against "
      "the bank's own summary before it is sent.",
      day_text(today), interval);
}

}  // namespace qm::decisions
