#include "desktop-app/money/money_bills.h"

#include <algorithm>

#include "base/civil_days.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/screen_choices.h"
#include "decisions/text_rules.h"
#include "desktop-app/screen_kit/card_texts.h"
#include "desktop-app/money/money_dates.h"
#include "desktop-app/money/money_periods.h"
#include "desktop-app/money/money_records.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

using decisions::BillStatus;

constexpr std::string_view kStatusWords[] = {"found", "asked",    "later", "approved",  "scheduled",
                                             "paid",  "declined", "yours", "automatic", "failed"};
constexpr std::string_view kBillChecks[] = {"known-payee", "iban-matches", "amount-in-range", "not-already-paid"};

std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  for (std::string_view w : decisions::split_white_space(text)) words.push_back(base::unicode_lower(w));
  return words;
}

bool same_or_prefix(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  return base::utf8_length(shorter) >= 3 && longer.starts_with(shorter);
}

std::optional<std::int64_t> due_day(const BillEntry& bill) {
  const auto date = parse_dashed_date(base::trim(bill.due));
  if (!date) return std::nullopt;
  return base::days_from_civil(date->year, date->month, date->day);
}

std::string bill_amount(const decisions::BillRow& bill, const std::optional<std::string>& default_currency,
                        std::string_view language) {
  if (!bill.amount_cents) return bill.amount;
  const std::string currency = bill.currency.value_or(default_currency.value_or("EUR"));
  if (currency == "EUR") return format_money(*bill.amount_cents, language);
  return format_money_digits(*bill.amount_cents, language, true) + "\u00A0" + currency;
}

std::string bill_due(const decisions::BillRow& bill, std::string_view today, const decisions::TextLocale& words) {
  const std::string& lang = words.language;
  if (bill.status == BillStatus::paid) {
    if (auto paid = date_prefix(bill.row)) {
      return ui_text("money", "bill_paid", words, {{"date", short_date_label(*paid, lang)}});
    }
  }
  const auto due = parse_dashed_date(bill.due);
  const auto now = parse_dashed_date(today);
  if (!due || !now) return bill.due;
  const std::string date = short_date_label(bill.due, lang);
  // A day past its month's end counts on into the next month.
  const std::int64_t days =
      base::days_from_civil(due->year, due->month, due->day) - base::days_from_civil(now->year, now->month, now->day);
  if (bill_section_slug(bill.status) != kBillSectionSlugs[0] || days > 0) {
    return ui_text("money", "bill_due", words, {{"date", date}});
  }
  if (days < 0) return ui_text("money", "bill_overdue", words, {{"date", date}});
  return ui_text("money", "bill_due_today", words);
}

std::string bill_status_text(const decisions::BillRow& bill, const decisions::TextLocale& words) {
  const std::string word = bill.status
                               ? ui_text("money", "bill_status_" + std::string(bill_status_word(*bill.status)), words)
                               : bill.status_word;
  const std::string_view detail = base::trim(bill.status_note);
  if (detail.empty()) return word;
  const std::string lower = base::unicode_lower(base::trim(word));
  if (lower.empty()) return std::string(detail);
  const std::string joined = decisions::join(detail_pieces(detail, lower), ", ");
  if (joined.empty()) return word;
  if (decisions::contains_word(joined, lower)) return joined;
  return word + " \u00B7 " + joined;
}

std::optional<std::string> bill_warning(const std::optional<std::string>& file, const BillTexts& texts) {
  if (!file) return std::nullopt;
  const auto note = texts.find(*file);
  if (note == texts.end()) return std::nullopt;
  const auto checks = money_frontmatter_field(note->second, "checks");
  if (!checks) return std::nullopt;
  std::vector<std::string> passed;
  for (std::string_view piece : decisions::split_on(*checks, ','))
    passed.push_back(base::unicode_lower(base::trim(piece)));
  const bool all_passed = std::all_of(std::begin(kBillChecks), std::end(kBillChecks), [&](std::string_view check) {
    return std::find(passed.begin(), passed.end(), check) != passed.end();
  });
  if (all_passed) return std::nullopt;
  std::vector<std::string> paragraph;
  const std::string body = note_body(note->second);
  for (std::string_view line : decisions::split_lines(body)) {
    const std::string_view t = base::trim(line);
    if (t.empty()) {
      if (paragraph.empty()) continue;
      break;
    }
    paragraph.emplace_back(t);
  }
  const std::string warning = decisions::join(paragraph, " ");
  if (warning.empty() || warning.starts_with("**") || warning.starts_with("#")) return std::nullopt;
  return warning;
}

}  // namespace

std::string_view bill_status_word(BillStatus status) { return kStatusWords[static_cast<std::size_t>(status)]; }

std::vector<BillEntry> read_bill_entries(std::string_view text) {
  auto bills = decisions::read_bill_rows(text);
  for (auto& bill : bills) bill.amount_cents = parse_money_amount(decisions::split_amount_currency(bill.amount).number);
  return bills;
}

std::string_view bill_section_slug(const std::optional<BillStatus>& status) {
  if (!status) return kBillSectionSlugs[0];
  switch (*status) {
    case BillStatus::automatic:
      return kBillSectionSlugs[1];
    case BillStatus::yours:
    case BillStatus::scheduled:
      return kBillSectionSlugs[2];
    case BillStatus::declined:
      return kBillSectionSlugs[3];
    case BillStatus::paid:
      return kBillSectionSlugs[4];
    default:
      return kBillSectionSlugs[0];
  }
}

void sort_bills(std::vector<BillEntry>& bills) {
  std::vector<std::pair<std::optional<std::int64_t>, BillEntry>> keyed;
  keyed.reserve(bills.size());
  for (auto& b : bills) keyed.emplace_back(due_day(b), std::move(b));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    if (a.first && *a.first != *b.first) return *a.first < *b.first;
    return a.second.bill < b.second.bill;
  });
  bills.clear();
  for (auto& [day, b] : keyed) bills.push_back(std::move(b));
}

std::vector<BillEntry> bills_due_soon(const std::vector<BillEntry>& bills, std::int64_t today) {
  std::vector<BillEntry> soon;
  for (const auto& b : bills) {
    if (b.status == BillStatus::paid || b.status == BillStatus::declined) continue;
    if (const auto day = due_day(b); day && *day - today < 15) soon.push_back(b);
  }
  sort_bills(soon);
  return soon;
}

std::vector<std::string> detail_pieces(std::string_view detail, std::string_view status_word_lower) {
  const std::vector<std::string> status_words = lower_words(status_word_lower);
  std::vector<std::string> pieces;
  for (std::string_view raw : decisions::split_on(detail, ',')) {
    const std::string_view piece = base::trim(raw);
    if (piece.empty()) continue;
    std::vector<std::string> words = lower_words(piece);
    for (auto& w : words) w = decisions::replace_all(std::move(w), "\u2019", "'");
    if (words == std::vector<std::string>{"don't", "pay"} || words == std::vector<std::string>{"do", "not", "pay"})
      continue;
    const bool repeats = !words.empty() && words.size() == status_words.size() &&
                         std::equal(words.begin(), words.end(), status_words.begin(), same_or_prefix);
    if (!repeats) pieces.emplace_back(piece);
  }
  return pieces;
}

std::optional<std::string> bill_file_for(const decisions::BillRow& bill, const BillTexts& texts) {
  for (const auto& [name, text] : texts) {
    if (money_frontmatter_field(text, "payee") == bill.bill && money_frontmatter_field(text, "due") == bill.due)
      return name;
  }
  return std::nullopt;
}

std::vector<MoneyBillRowView> bill_rows(const std::vector<decisions::BillRow>& bills,
                                        const std::optional<std::string>& default_currency, std::string_view today,
                                        const decisions::TextLocale& words, const BillTexts& texts) {
  std::vector<MoneyBillRowView> rows;
  for (const auto& bill : bills) {
    MoneyBillRowView& row = rows.emplace_back();
    row.file = bill_file_for(bill, texts);
    row.warning = bill_warning(row.file, texts);
    row.name = bill.bill;
    row.from = bill.from;
    row.amount = bill_amount(bill, default_currency, words.language);
    row.due = bill_due(bill, today, words);
    row.status = bill_status_text(bill, words);
  }
  return rows;
}

}  // namespace qm::desktop
