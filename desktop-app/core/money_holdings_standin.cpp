// The least of the holdings screen's model that the money home needs, until
// that screen's own module takes the place of this file: the done asks and
// folder texts as they are read, a holdings section that shows no reading,
// and bill rows with their amount, due and status texts.
#include "desktop-app/core/money_holdings.h"

#include <algorithm>

#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/text.h"
#include "decisions/text_rules.h"
#include "desktop-app/core/money_bills.h"
#include "desktop-app/core/money_books.h"
#include "desktop-app/core/money_dates.h"
#include "desktop-app/core/money_periods.h"
#include "desktop-app/core/money_records.h"
#include "desktop-app/core/money_texts.h"
#include "desktop-app/core/ui_words.h"

namespace qm::desktop {

namespace {

std::string without_md(std::string name) {
  while (name.ends_with(".md")) name.resize(name.size() - 3);
  return name;
}

bool digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> signed_digits(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (!digits(text) || text.size() > 9) return std::nullopt;
  return whole_number(text);
}

constexpr std::string_view kStatusWords[] = {"found", "asked",    "later", "approved",  "scheduled",
                                             "paid",  "declined", "yours", "automatic", "failed"};

}  // namespace

std::optional<utils::CivilDay> parse_dashed_date(std::string_view text) {
  const auto pieces = decisions::split_on(text, '-');
  if (pieces.size() != 3 || pieces[0].size() != 4) return std::nullopt;
  const std::string_view year = pieces[0].starts_with('+') ? pieces[0].substr(1) : pieces[0];
  const auto month = signed_digits(pieces[1]), day = signed_digits(pieces[2]);
  if (!digits(year) || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return utils::CivilDay{*whole_number(year), static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

json::Value holdings_section(const decisions::TextLocale&, bool) { return {}; }

json::Value bill_rows(const std::vector<decisions::BillRow>& bills, const std::optional<std::string>& default_currency,
                      std::string_view today, const decisions::TextLocale& words,
                      const std::map<std::string, std::string>&) {
  const auto today_date = parse_dashed_date(today);
  json::Value out = json::Value::array();
  for (const auto& b : bills) {
    json::Value v = json::Value::object();
    v["name"] = b.bill;
    v["from"] = b.from;
    if (b.amount_cents) {
      const std::string currency = b.currency.value_or(default_currency.value_or("EUR"));
      v["amount"] = currency == "EUR" ? format_money(*b.amount_cents, words.language)
                                      : format_money_digits(*b.amount_cents, words.language, true) + "\u00A0" + currency;
    } else {
      v["amount"] = b.amount;
    }
    const auto due = parse_dashed_date(b.due);
    const auto paid_on = date_prefix(b.row);
    if (b.status == decisions::BillStatus::paid && paid_on) {
      v["due"] = ui_text("money", "bill_paid", words, {{"date", short_date_label(*paid_on, words.language)}});
    } else if (due && today_date) {
      const std::int64_t days = utils::days_from_civil(due->year, due->month, due->day) -
                                utils::days_from_civil(today_date->year, today_date->month, today_date->day);
      const bool needs_you = bill_section_slug(b.status) == kBillSectionSlugs[0];
      const std::string key = !needs_you || days > 0 ? "bill_due" : (days < 0 ? "bill_overdue" : "bill_due_today");
      v["due"] = ui_text("money", key, words, {{"date", short_date_label(b.due, words.language)}});
    } else {
      v["due"] = b.due;
    }
    const std::string word = b.status ? ui_text("money", "bill_status_" + std::string(kStatusWords[static_cast<int>(*b.status)]), words)
                                      : b.status_word;
    const std::string_view detail = utils::trim(b.status_note);
    v["status"] = detail.empty() ? word : word + " \u00B7 " + std::string(detail);
    v["file"] = json::Value();
    v["warning"] = json::Value();
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> done_asks(const std::vector<std::string>& file_names) {
  const auto folder = money_folder_path(decisions::MoneyEntry::asks);
  std::vector<std::string> done;
  for (const auto& name : file_names) {
    const auto text = read_nonblank_file(folder / name);
    if (text && money_frontmatter_field(*text, "status") == "done") done.push_back(without_md(name));
  }
  return done;
}

std::map<std::string, std::string> folder_texts(const std::filesystem::path& folder) {
  std::map<std::string, std::string> texts;
  for (const auto& name : list_md_files(folder)) {
    if (auto text = read_nonblank_file(folder / name)) texts[without_md(name)] = std::move(*text);
  }
  return texts;
}

}  // namespace qm::desktop
