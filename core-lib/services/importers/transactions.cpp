#include "core-lib/services/importers/transactions.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "core-lib/services/list_steps.h"
#include "base/bounded_read.h"
#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/slug_rules.h"

namespace qm::services::importers {

namespace {

using namespace std::string_view_literals;

constexpr std::array kDate = {
    "started date"sv,   "completed date"sv, "transaction date"sv, "booking date"sv, "date"sv,
    "datum"sv,          "bokföringsdag"sv,  "transaktionsdag"sv,  "kirjauspäivä"sv, "maksupäivä"sv,
    "tapahtumapäivä"sv, "päivämäärä"sv,     "arvopäivä"sv,        "buchungstag"sv,  "buchungsdatum"sv,
    "boekdatum"sv,      "fecha"sv,          "date d'opération"sv, "dato"sv,         "bokført"sv,
    "kuupäev"sv};
constexpr std::array kDescription = {"description"sv,   "merchant"sv,     "payee"sv,       "counterparty"sv,
                                     "name"sv,          "text"sv,         "beskrivning"sv, "mottagare"sv,
                                     "saaja/maksaja"sv, "saaja"sv,        "maksaja"sv,     "selite"sv,
                                     "viesti"sv,        "message"sv,      "reference"sv,   "verwendungszweck"sv,
                                     "empfänger"sv,     "omschrijving"sv, "naam"sv,        "concepto"sv,
                                     "libellé"sv,       "tekst"sv,        "beskrivelse"sv, "selgitus"sv,
                                     "rubrik"sv,        "specifikation"sv};
constexpr std::array kTime = {"time"sv, "tid"sv,  "aika"sv,  "kellonaika"sv, "uhrzeit"sv,
                              "tijd"sv, "hora"sv, "heure"sv, "kellaaeg"sv};
constexpr std::array kAmount = {"amount"sv,  "belopp"sv,  "määrä"sv, "summa"sv, "betrag"sv,     "bedrag"sv,
                                "importe"sv, "montant"sv, "beløb"sv, "beløp"sv, "summa (eur)"sv};
constexpr std::array kDebit = {"debit"sv, "paid out"sv, "money out"sv, "uttag"sv, "veloitus"sv, "soll"sv};
constexpr std::array kCredit = {"credit"sv, "paid in"sv, "money in"sv, "insättning"sv, "hyvitys"sv, "haben"sv};
constexpr std::array kCurrency = {"currency"sv, "valuta"sv, "valuutta"sv, "währung"sv, "moneda"sv, "devise"sv};

// Currencies whose minor unit is a thousandth.
constexpr std::array kThreeDecimalCurrencies = {"BHD"sv, "IQD"sv, "JOD"sv, "KWD"sv, "LYD"sv, "OMR"sv, "TND"sv};

constexpr std::size_t kHeaderLines = 15;
constexpr std::size_t kLineLimit = 200;

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool is_digits(std::string_view s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

unsigned to_number(std::string_view digits) {
  unsigned v = 0;
  for (char c : digits) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

struct Date {
  int year = 0;
  unsigned month = 0, day = 0;
};

std::optional<Date> valid(int year, unsigned month, unsigned day) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > last) return std::nullopt;
  return Date{year, month, day};
}

// Splits `text` at `sep` into exactly three parts.
std::optional<std::array<std::string_view, 3>> three_parts(std::string_view text, char sep) {
  const std::size_t a = text.find(sep);
  if (a == std::string_view::npos) return std::nullopt;
  const std::size_t b = text.find(sep, a + 1);
  if (b == std::string_view::npos || text.find(sep, b + 1) != std::string_view::npos) return std::nullopt;
  return std::array{text.substr(0, a), text.substr(a + 1, b - a - 1), text.substr(b + 1)};
}

bool day_or_month(std::string_view s) { return is_digits(s) && s.size() <= 2; }

// "Y m d" in the given order of fields: 'Y' four digits, 'y' two, 'm'/'d' one or two.
std::optional<Date> match_fields(std::string_view text, char sep, std::string_view order) {
  auto parts = three_parts(text, sep);
  if (!parts) return std::nullopt;
  int year = 0;
  unsigned month = 0, day = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string_view p = (*parts)[i];
    switch (order[i]) {
      case 'Y':
        if (!is_digits(p) || p.size() != 4) return std::nullopt;
        year = static_cast<int>(to_number(p));
        break;
      case 'y': {
        if (!is_digits(p) || p.size() != 2) return std::nullopt;
        const unsigned yy = to_number(p);
        year = static_cast<int>(yy < 70 ? 2000 + yy : 1900 + yy);
        break;
      }
      case 'm':
        if (!day_or_month(p)) return std::nullopt;
        month = to_number(p);
        break;
      default:
        if (!day_or_month(p)) return std::nullopt;
        day = to_number(p);
    }
  }
  return valid(year, month, day);
}

std::optional<Date> read_date(std::string_view text) {
  if (auto d = match_fields(text, '-', "Ymd")) return d;
  if (auto d = match_fields(text, '/', "Ymd")) return d;
  if (auto d = match_fields(text, '.', "dmY")) return d;
  if (auto d = match_fields(text, '.', "dmy")) return d;
  if (text.size() == 8 && is_digits(text)) {
    return valid(static_cast<int>(to_number(text.substr(0, 4))), to_number(text.substr(4, 2)),
                 to_number(text.substr(6, 2)));
  }
  // Slash dates with the year last: month first only when it cannot be a day.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto unsigned_number = [](std::string_view s) -> std::optional<unsigned long long> {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (!is_digits(s) || s.size() > 18) return std::nullopt;
    return std::strtoull(std::string(s).c_str(), nullptr, 10);
  };
  std::string_view rest = text.substr(slash + 1);
  const auto first = unsigned_number(text.substr(0, slash));
  const auto second = unsigned_number(rest.substr(0, rest.find('/')));
  if (!first || !second) return std::nullopt;
  return match_fields(text, '/', *first <= 12 && *second > 12 ? "mdY" : "dmY");
}

std::string collapse_spaces(std::string_view cell) {
  std::string out;
  bool space = false;
  for (char c : base::trim(cell)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// The first `limit` Unicode scalar values of a UTF-8 text.
std::string first_chars(std::string text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::int64_t gmtoff_at(std::int64_t instant) { return base::local_offset_at(instant); }

// The offset of a local date and time: the earlier instant of a doubled
// time, and the offset before the change for a time that does not exist.
std::int64_t offset_of_local(std::int64_t naive) {
  const std::int64_t before = gmtoff_at(naive - 86400);
  const std::int64_t candidates[] = {before, gmtoff_at(naive), gmtoff_at(naive + 86400)};
  std::optional<std::int64_t> best;  // the offset of the earliest fitting instant
  for (std::int64_t off : candidates) {
    if (gmtoff_at(naive - off) != off) continue;
    if (!best || naive - off < naive - *best) best = off;
  }
  return best.value_or(before);
}

std::string offset_text(std::int64_t seconds) { return base::compact_offset(seconds); }

struct Layout {
  char delimiter = ',';
  std::size_t date = 0;
  std::vector<std::size_t> description;
  std::optional<std::size_t> time, amount, debit, credit, currency;
};

std::optional<Layout> header_layout(std::string_view line) {
  Layout layout;
  layout.delimiter = sniff_delimiter(line);
  const std::vector<std::string> cells = split_csv_line(line, layout.delimiter);
  const auto date = find_column(cells, kDate);
  if (!date) return std::nullopt;
  layout.date = *date;
  layout.time = find_column(cells, kTime);
  layout.amount = find_column(cells, kAmount);
  layout.debit = find_column(cells, kDebit);
  layout.credit = find_column(cells, kCredit);
  layout.currency = find_column(cells, kCurrency);
  if (!layout.amount && !layout.debit && !layout.credit) return std::nullopt;
  std::vector<std::string> lower;
  for (const std::string& c : cells) lower.push_back(base::unicode_lower(c));
  for (std::string_view synonym : kDescription) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (lower[i] != synonym) continue;
      if (i != layout.date && std::ranges::find(layout.description, i) == layout.description.end()) {
        layout.description.push_back(i);
      }
      break;
    }
  }
  return layout;
}

std::optional<models::BreadcrumbEntry> read_row(std::string_view line, const Layout& layout, std::string_view label) {
  const std::vector<std::string> cells = split_csv_line(line, layout.delimiter);
  auto cell = [&](std::optional<std::size_t> i) -> std::string_view {
    return i && *i < cells.size() ? std::string_view(cells[*i]) : std::string_view();
  };

  const std::string_view date_cell = base::trim(cell(layout.date));
  std::string_view date_text = date_cell;
  std::optional<std::string_view> time_text;
  if (const std::size_t cut = date_cell.find_first_of("T "); cut != std::string_view::npos && cut >= 8) {
    date_text = date_cell.substr(0, cut);
    time_text = base::trim(date_cell.substr(cut + 1));
  }
  const std::optional<Date> date = read_date(date_text);
  if (!date) return std::nullopt;

  std::optional<std::pair<unsigned, unsigned>> time;
  if (time_text) time = parse_time_of_day(*time_text);
  if (!time && layout.time && *layout.time != layout.date && *layout.time < cells.size()) {
    time = parse_time_of_day(cells[*layout.time]);
  }

  const std::string currency(cell(layout.currency));
  const bool three = std::ranges::find(kThreeDecimalCurrencies, base::ascii_upper(base::trim(currency))) !=
                     kThreeDecimalCurrencies.end();
  double amount = 0;
  if (auto v = layout.amount ? parse_amount(cell(layout.amount), three) : std::nullopt) {
    amount = *v;
  } else if (auto debit = layout.debit ? parse_amount(cell(layout.debit), three) : std::nullopt) {
    amount = -std::fabs(*debit);
  } else if (auto credit = layout.credit ? parse_amount(cell(layout.credit), three) : std::nullopt) {
    amount = std::fabs(*credit);
  }
  if (amount == 0) return std::nullopt;  // no readable amount, or nothing moved

  const double shown = std::fabs(amount);
  std::string amount_text = three ? fmt::format("{:.3f}", shown) : fmt::format("{:.2f}", shown);
  if (!currency.empty()) amount_text += " " + currency;
  std::string description;
  for (std::size_t i : layout.description) {
    const std::string part = collapse_spaces(cell(i));
    if (part.empty()) continue;
    if (!description.empty()) description += " \xc2\xb7 ";
    description += part;
  }
  std::string text = fmt::format("{} {}: {}", amount > 0 ? "Received" : "Paid", amount_text, description);

  const std::int64_t days = base::days_from_civil(date->year, date->month, date->day);
  const std::int64_t seconds = time ? time->first * 3600 + time->second * 60 : 0;
  const std::int64_t naive = days * 86400 + seconds;
  const std::int64_t offset = offset_of_local(naive);
  return models::BreadcrumbEntry{.ts = naive - offset,
                                 .source = "Transactions",
                                 .source_detail = time ? std::string(label) : std::string(label) + " \xc2\xb7 day",
                                 .date = base::civil_day_text(date->year, date->month, date->day),
                                 .hours = 0,
                                 .text = first_chars(std::move(text), kLineLimit),
                                 .tz = offset_text(offset)};
}

}  // namespace

std::optional<std::size_t> find_column(std::span<const std::string> header,
                                       std::span<const std::string_view> synonyms) {
  std::vector<std::string> lower;
  lower.reserve(header.size());
  for (const std::string& c : header) lower.push_back(base::unicode_lower(c));
  for (std::string_view s : synonyms) {
    for (std::size_t i = 0; i < lower.size(); ++i)
      if (lower[i] == s) return i;
  }
  for (std::string_view s : synonyms) {
    for (std::size_t i = 0; i < lower.size(); ++i)
      if (lower[i].find(s) != std::string::npos) return i;
  }
  return std::nullopt;
}

std::optional<double> parse_amount(std::string_view cell, bool three_decimals) {
  std::string text;
  const std::string_view trimmed = base::trim(cell);
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const std::string_view rest = trimmed.substr(i);
    if (rest.starts_with(' ') || rest.starts_with('\'')) continue;
    if (rest.starts_with("\xc2\xa0")) {
      ++i;
      continue;
    }
    if (rest.starts_with("\xe2\x88\x92")) {  // U+2212 MINUS SIGN
      text += '-';
      i += 2;
      continue;
    }
    text += trimmed[i];
  }
  bool negative = false;
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    text = text.substr(1, text.size() - 2);
    negative = true;
  }
  if (text.ends_with('-')) {
    text.pop_back();
    negative = true;
  }
  std::erase_if(text, [](char c) { return !((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.'); });
  if (text.empty()) return std::nullopt;

  std::string number = text;
  if (const std::size_t mark = text.find_last_of(",."); mark != std::string::npos) {
    const std::size_t after = text.size() - mark - 1;
    std::string whole = text.substr(0, mark);
    std::erase_if(whole, [](char c) { return c == ',' || c == '.'; });
    std::string_view unsigned_whole = whole;
    if (unsigned_whole.starts_with('-') || unsigned_whole.starts_with('+')) unsigned_whole.remove_prefix(1);
    // A grouping mark never follows a lone zero, and a three-decimal currency
    // writes its thousandths after the mark.
    const bool decimal =
        after <= 2 || unsigned_whole.empty() || unsigned_whole == "0" || (three_decimals && after == 3);
    if (decimal) {
      number = whole + "." + text.substr(mark + 1);
    } else {
      number = text;
      std::erase_if(number, [](char c) { return c == ',' || c == '.'; });
    }
  }
  // An optional sign, digits, an optional fraction.
  std::string_view n = number;
  if (n.starts_with('+') || n.starts_with('-')) n.remove_prefix(1);
  const std::size_t dot = n.find('.');
  const std::string_view int_part = n.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
  if (!(is_digits(int_part) || (int_part.empty() && dot != std::string_view::npos && is_digits(frac)))) {
    return std::nullopt;
  }
  if (dot != std::string_view::npos && !frac.empty() && !is_digits(frac)) return std::nullopt;
  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return negative ? -std::fabs(value) : value;
}

std::vector<std::string> split_csv_line(std::string_view line, char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == delimiter) {
      fields.emplace_back(base::trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.emplace_back(base::trim(field));
  return fields;
}

std::optional<std::pair<unsigned, unsigned>> parse_time_of_day(std::string_view text) {
  text = base::trim(text);
  while (text.ends_with('Z')) text.remove_suffix(1);
  const std::size_t sep = text.find_first_of(":.");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view hour_text = base::trim(text.substr(0, sep));
  if (hour_text.starts_with('+')) hour_text.remove_prefix(1);
  if (!is_digits(hour_text) || hour_text.size() > 9) return std::nullopt;
  const std::string_view rest = text.substr(sep + 1);
  const std::string_view minute_text = base::trim(rest.substr(0, rest.find_first_of(":.")));
  if (minute_text.size() < 2) return std::nullopt;
  std::string_view two = minute_text.substr(0, 2);
  if (two.starts_with('+')) two.remove_prefix(1);
  if (!is_digits(two)) return std::nullopt;
  const unsigned hour = to_number(hour_text), minute = to_number(two);
  if (hour > 23 || minute > 59) return std::nullopt;
  return std::pair{hour, minute};
}

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// The lines of a text in memory, split as a file's lines are read.
void for_each_text_line(std::string_view text, const std::function<void(std::string_view)>& on_line) {
  for (;;) {
    const std::size_t end = text.find('\n');
    on_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Whether the whole text is UTF-8, asked line by line (a line feed is never
// part of a longer character, so the lines are valid exactly when the text is).
class Utf8Lines {
 public:
  void line(std::string_view text) {
    if (first_ && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    first_ = false;
    valid_ = valid_ && base::is_valid_utf8(text);
  }
  bool valid() const { return valid_; }

 private:
  bool first_ = true;
  bool valid_ = true;
};

// An export's lines as they come: the header among the first lines, then
// one entry for each row that reads.
class TransactionLines {
 public:
  TransactionLines(std::string_view label, bool latin1) : label_(label), latin1_(latin1) {}

  void line(std::string_view text) {
    if (first_ && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    first_ = false;
    std::string converted;
    if (latin1_) {
      converted = latin1_to_utf8(text);
      text = converted;
    }
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (!layout_) {
      if (seen_ < kHeaderLines) {
        ++seen_;
        layout_ = header_layout(text);
      }
      return;
    }
    if (auto e = read_row(text, *layout_, label_)) entries_.push_back(std::move(*e));
  }

  Result<std::vector<models::BreadcrumbEntry>> finish() {
    if (!layout_) return fail("No header row with a date and an amount: is this a bank's CSV export?");
    std::ranges::stable_sort(entries_, {}, &models::BreadcrumbEntry::ts);
    return std::move(entries_);
  }

 private:
  std::string_view label_;
  bool latin1_;
  bool first_ = true;
  std::size_t seen_ = 0;
  std::optional<Layout> layout_;
  std::vector<models::BreadcrumbEntry> entries_;
};

}  // namespace

Result<std::vector<models::BreadcrumbEntry>> read_transactions(std::string_view bytes, std::string_view label) {
  Utf8Lines utf8;
  for_each_text_line(bytes, [&](std::string_view line) { utf8.line(line); });
  TransactionLines reader(label, !utf8.valid());
  for_each_text_line(bytes, [&](std::string_view line) { reader.line(line); });
  return reader.finish();
}

Result<std::vector<models::BreadcrumbEntry>> read_transactions_file(const std::filesystem::path& path,
                                                                    std::string_view label,
                                                                    std::size_t most_line_bytes) {
  // Two passes over the file, a line at a time: whether it is UTF-8 is
  // known only at its end, and nothing but the line in hand is held.
  Utf8Lines utf8;
  if (auto checked = base::read_lines_bounded(
          path, [&](std::string_view line) { utf8.line(line); }, most_line_bytes);
      !checked)
    return fail(fmt::format("Could not read {}: {}", path.string(), checked.error().display()));
  TransactionLines reader(label, !utf8.valid());
  if (auto read = base::read_lines_bounded(
          path, [&](std::string_view line) { reader.line(line); }, most_line_bytes);
      !read)
    return fail(fmt::format("Could not read {}: {}", path.string(), read.error().display()));
  return reader.finish();
}

Result<std::uint64_t> import_transactions(const models::BreadcrumbSource& source,
                                          const models::breadcrumb::Transactions& kind,
                                          const BreadcrumbFolders& folders) {
  std::string label(base::trim(kind.account_name));
  if (label.empty()) label = "account";
  Result<std::vector<models::BreadcrumbEntry>> entries = read_transactions_file(kind.path, label);
  if (!entries) return fail(std::move(entries.error()));
  return write_breadcrumb_entries(*entries, {}, source, folders, "transactions/" + decisions::slugify(label));
}

}  // namespace qm::services::importers
