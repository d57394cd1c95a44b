#include "desktop-app/money/money_home_sections.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/small_parsers.h"
#include "decisions/text_rules.h"
#include "desktop-app/money/money_periods.h"
#include "desktop-app/money/money_texts.h"
#include "desktop-app/screen_kit/ui_words.h"

namespace qm::desktop {

namespace {

std::string word_of(std::string_view key, const decisions::TextLocale& words,
                    const std::vector<decisions::Placeholder>& values = {}) {
  return ui_text("money", key, words, values);
}

std::string trimmed(std::string_view text) { return std::string(base::trim(text)); }

std::string joined_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return trimmed(out);
}

// The yearly cents shared over `count` payments, halves away from zero.
std::int64_t share_of(std::int64_t yearly, std::int64_t count) {
  const __int128 twice = static_cast<__int128>(yearly) * 2 + (yearly < 0 ? -count : count);
  return static_cast<std::int64_t>(twice / (2 * count));
}

bool same_table(const MarkdownTable& a, const MarkdownTable& b) { return a.header == b.header && a.rows == b.rows; }

std::string month_button_word(std::string_view period, const decisions::TextLocale& words) {
  const std::int64_t year = decisions::parse_whole_number(period.substr(0, 4)).value_or(2000);
  const std::int64_t month =
      std::clamp<std::int64_t>(decisions::parse_whole_number(period.substr(period.size() - 2)).value_or(1), 1, 12);
  if (auto text = localized_date(words.language, 4, year, static_cast<int>(month), 1)) return *text;
  return std::string(english_month(month).substr(0, 3));
}

}  // namespace

std::pair<std::optional<MoneyCatchUpCard>, bool> catch_up_card(bool demo,
                                                               const std::optional<CatchUpPlan>& honouring_not_now,
                                                               const std::optional<CatchUpPlan>& ignoring_not_now,
                                                               const decisions::TextLocale& words) {
  if (demo) return {std::nullopt, false};
  if (!honouring_not_now) return {std::nullopt, ignoring_not_now.has_value()};
  const CatchUpPlan& plan = *honouring_not_now;
  const bool reshape = !plan.reshape.empty(), fetch = !plan.fetch.empty();
  const std::string_view kind =
      reshape && !fetch ? "catch_up_reshape" : (fetch && !reshape ? "catch_up_fetch" : "catch_up_both");
  std::vector<std::string> parts;
  for (const auto* list : {&plan.reshape, &plan.fetch}) {
    for (const auto& change : *list) {
      if (change.id == "0.2.0-what-you-own") parts.push_back(word_of("catch_up_what_0_2_0_what_you_own", words));
      if (change.id == "0.2.0-late-fees") parts.push_back(word_of("catch_up_what_0_2_0_late_fees", words));
      if (change.id == "0.2.0-bills") parts.push_back(word_of("catch_up_what_0_2_0_bills", words));
    }
  }
  parts.push_back(word_of(kind, words));
  parts.push_back(word_of("catch_up_until", words));
  return {MoneyCatchUpCard{plan.release, reshape && fetch, decisions::join(parts, " ")}, false};
}

std::vector<bool> text_columns(const MarkdownTable& table) {
  std::vector<bool> flags;
  for (std::size_t c = 1; c < table.header.size(); ++c) {
    bool text = false;
    for (const auto& row : table.rows) {
      std::string cell = table_cell(row, c);
      std::erase_if(cell, [](char ch) { return ch == '*' || ch == '_' || ch == '`'; });
      const std::string_view t = base::trim(cell);
      std::size_t count = 0;
      for (std::string_view w : decisions::split_on(t, ' ')) count += w.empty() ? 0 : 1;
      if (base::utf8_length(t) > 24 || count >= 5) text = true;
    }
    flags.push_back(text);
  }
  return flags;
}

std::optional<MoneyReportView> report_view(const std::optional<std::string>& report_text) {
  if (!report_text) return std::nullopt;
  const MoneyNote note = read_money_note(*report_text);
  MoneyReportView out;
  out.title = note.title;
  for (const auto& section : note.sections) {
    MoneyReportSection v;
    v.heading = section.title;
    v.before = section.body;
    if (note.table) {
      const auto lines = decisions::split_on(section.body, '\n');
      const std::vector<std::string_view> list(lines.begin(), lines.end());
      for (std::size_t i = 0; i < list.size();) {
        const auto found = decisions::markdown_table_at(list, i);
        if (!found) {
          ++i;
          continue;
        }
        if (!same_table(*found, *note.table)) {
          i = found->end;
          continue;
        }
        v.before = joined_lines(list, 0, i);
        v.after = joined_lines(list, found->end, list.size());
        v.doors = MoneyReportDoors{note.table->header, note.table->rows, text_columns(*note.table)};
        break;
      }
    }
    out.sections.push_back(std::move(v));
  }
  return out;
}

std::vector<MoneySourceRead> sources_read(const std::vector<CoverageRow>& rows, const decisions::TextLocale& words) {
  std::vector<MoneySourceRead> out;
  for (const auto& r : rows) {
    MoneySourceRead v;
    v.source = r.source;
    if (r.rows.empty())
      v.count = r.status;
    else if (r.rows.find(' ') != std::string::npos)
      v.count = r.rows;
    else
      v.count = word_of("read_rows", words, {{"rows", r.rows}});
    v.window = r.window;
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<std::string> coverage_notes(const std::vector<CoverageRow>& rows, const std::optional<std::string>& show,
                                        const decisions::TextLocale& words) {
  std::vector<std::string> out;
  if (!show || period_kind(*show).tag == PeriodTag::none) return out;
  const auto months = months_of_period(*show);
  if (months.empty()) return out;
  const std::string last = months.back();
  const std::int64_t year = decisions::parse_whole_number(last.substr(0, 4)).value_or(2000);
  const std::int64_t month = decisions::parse_whole_number(last.substr(5)).value_or(1);
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int length = month == 2 && leap ? 29 : kLength[(month >= 1 && month <= 12 ? month : 1) - 1];
  const auto day = [](std::string_view date) { return money_day_number(date).value_or(0); };
  const std::int64_t start = day(months.front() + "-01"), end = day(last + "-" + std::to_string(length));
  const std::string_view lang = words.language;
  std::optional<std::string> earliest, latest;
  for (const auto& r : rows) {
    if (!r.from.empty() && (!earliest || r.from < *earliest)) earliest = r.from;
    if (!r.to.empty() && (!latest || r.to > *latest)) latest = r.to;
  }
  if (earliest && day(*earliest) - start > 14) {
    out.push_back(word_of("coverage_all_from", words, {{"date", date_label_with_year(*earliest, lang)}}));
  }
  if (!earliest || !latest) return out;
  const std::int64_t from = std::max(day(*earliest), start), to = std::min(day(*latest), end);
  if (from > to) return out;
  for (const auto& r : rows) {
    if (r.from.empty() || r.to.empty()) continue;
    const bool short_start = day(r.from) - from >= 15, short_end = to - day(r.to) >= 15;
    const std::string f = date_label_with_year(r.from, lang), t = date_label_with_year(r.to, lang);
    if (short_start && short_end) {
      out.push_back(word_of("coverage_between", words, {{"source", r.source}, {"from", f}, {"to", t}}));
    } else if (short_end) {
      out.push_back(word_of("coverage_until", words, {{"source", r.source}, {"date", t}}));
    } else if (short_start) {
      out.push_back(word_of("coverage_from", words, {{"source", r.source}, {"date", f}}));
    }
  }
  return out;
}

std::vector<MoneyShelfYear> report_shelf(const std::vector<std::string>& filled, const std::optional<std::string>& show,
                                         bool joint, const decisions::TextLocale& words) {
  const std::optional<std::string> left_out = joint ? std::nullopt : show;
  const auto item = [](const std::string& slug, std::string words_text) {
    return MoneyShelfItem{slug, std::move(words_text)};
  };
  std::vector<MoneyShelfYear> out;
  std::vector<MoneyShelfItem> rolling;
  std::vector<std::string> years;
  for (const auto& p : filled) {
    if (period_kind(p).tag == PeriodTag::rolling) {
      if (p != left_out) rolling.push_back(item(p, period_words(p, words)));
    } else if (std::find(years.begin(), years.end(), p.substr(0, 4)) == years.end()) {
      years.push_back(p.substr(0, 4));
    }
  }
  if (!rolling.empty()) out.push_back({std::move(rolling), std::nullopt, false});
  std::sort(years.begin(), years.end(), std::greater<>());
  const std::optional<std::string_view> excluded = left_out ? std::optional<std::string_view>(*left_out) : std::nullopt;
  for (const auto& year : years) {
    std::vector<MoneyShelfItem> items;
    for (const PeriodTag tag : {PeriodTag::quarter, PeriodTag::month}) {
      for (const auto& p : filled) {
        if (!is_sub_period(year, excluded, p) || period_kind(p).tag != tag) continue;
        items.push_back(item(p, tag == PeriodTag::quarter ? p.substr(5) : month_button_word(p, words)));
      }
    }
    const bool written = std::find(filled.begin(), filled.end(), year) != filled.end() && year != left_out;
    if (items.empty() && !written) continue;
    out.push_back({std::move(items), year, written});
  }
  return out;
}

std::vector<MoneyJointView> joint_views(const std::vector<std::string>& joint_periods,
                                        const std::optional<std::string>& show, bool joint,
                                        const decisions::TextLocale& words) {
  std::vector<MoneyJointView> out;
  for (const auto& p : joint_periods) {
    if (joint && p == show) continue;
    out.push_back({p, "joint-" + p, word_of("together_period", words, {{"period", period_words(p, words)}})});
  }
  return out;
}

std::optional<std::string> commitment_item(const Commitment& c, const std::vector<MoneyItem>& items) {
  const auto with_slug = [&](std::string_view slug) -> std::optional<std::string> {
    for (const auto& i : items) {
      if (i.slug == slug) return i.slug;
    }
    return std::nullopt;
  };
  if (c.link) {
    std::string last = c.link->substr(c.link->rfind('/') == std::string::npos ? 0 : c.link->rfind('/') + 1);
    if (last.ends_with(".md")) last.resize(last.size() - 3);
    if (auto found = with_slug(last)) return found;
  }
  const std::string name = base::unicode_lower(c.name);
  for (const auto& i : items) {
    if (name == base::unicode_lower(i.vendor)) return i.slug;
  }
  std::string slug;
  for (char ch : name) {
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))
      slug += ch;
    else if (!slug.ends_with('-'))
      slug += '-';
  }
  const std::size_t a = slug.find_first_not_of('-');
  slug = a == std::string::npos ? "" : slug.substr(a, slug.find_last_not_of('-') - a + 1);
  if (auto found = with_slug(slug)) return found;
  for (const auto& i : items) {
    if (i.vendor.empty()) continue;
    const std::string vendor = base::unicode_lower(i.vendor);
    if (vendor.find(name) != std::string::npos || name.find(vendor) != std::string::npos) return i.slug;
  }
  return std::nullopt;
}

std::string commitment_amount(const Commitment& c, const decisions::TextLocale& words) {
  if (!c.yearly_cents) return trimmed(c.cadence);
  const std::int64_t yearly = *c.yearly_cents;
  const std::string_view lang = words.language;
  const std::string cadence = base::unicode_lower(c.cadence);
  const std::string a_year = word_of("ledger_a_year", words, {{"amount", format_money(yearly, lang)}});
  const auto every = [&](std::string_view key, std::int64_t count) {
    return word_of(key, words, {{"amount", format_money(share_of(yearly, count), lang)}}) + " \u00B7 " + a_year;
  };
  if (cadence.starts_with("month")) return every("ledger_monthly", 12);
  if (cadence.starts_with("annual") || cadence.starts_with("year")) {
    const std::size_t comma = c.cadence.find(',');
    const std::string detail = comma == std::string::npos ? "" : trimmed(std::string_view(c.cadence).substr(comma + 1));
    if (!detail.empty()) {
      return word_of("ledger_yearly_detail", words, {{"amount", format_money(yearly, lang)}, {"detail", detail}});
    }
    return word_of("ledger_yearly", words, {{"amount", format_money(yearly, lang)}});
  }
  if (cadence.starts_with("quarter")) return every("ledger_quarterly", 4);
  if (cadence.starts_with("week")) return every("ledger_weekly", 52);
  if (c.cadence.empty()) return a_year;
  return word_of("ledger_a_year_detail", words, {{"amount", format_money(yearly, lang)}, {"detail", c.cadence}});
}

std::string decision_words(std::string_view status, const decisions::TextLocale& words) {
  const std::string written = trimmed(status);
  const std::string lower = base::unicode_lower(written);
  if (lower.find("verified") != std::string::npos) {
    std::string text = word_of("decision_cancelled_verified", words);
    const std::string after = text_after_label(lower, "verified", written);
    return after.empty() ? text : text + " \u00B7 " + after;
  }
  if (lower.size() >= 5) {
    if (lower.starts_with("asked")) return word_of("decision_asked_above", words);
    if (lower == "not something to decide on" || lower == "not a finding")
      return word_of("decision_not_to_decide", words);
    if (lower == "unknown") return word_of("decision_unknown", words);
  }
  if (lower.size() >= 4) {
    struct Rule {
      std::string_view word, key;
    };
    for (const Rule& r :
         {Rule{"kept", "decision_kept"}, Rule{"cancelled", "decision_cancelled"}, Rule{"acted", "decision_cancelled"},
          Rule{"yours", "decision_yours"}, Rule{"ended", "decision_ended"}}) {
      if (!lower.starts_with(r.word)) continue;
      const std::string plain = word_of(r.key, words);
      const std::string detail = strip_label_prefix(text_after_label(lower, r.word, written), plain);
      if (detail.empty()) return plain;
      return word_of(std::string(r.key) + "_detail", words, {{"detail", detail}});
    }
    if (lower.starts_with("found") || lower.starts_with("judged")) return word_of("decision_not_yet_asked", words);
  }
  return written;
}

std::vector<MoneyRecurring> recurring_view(const std::vector<Commitment>& commitments,
                                           const std::vector<MoneyItem>& items, const decisions::TextLocale& words) {
  std::vector<MoneyRecurring> out;
  for (const auto& c : commitments) {
    MoneyRecurring v;
    v.commitment = c.name;
    v.item = commitment_item(c, items);
    v.amount = commitment_amount(c, words);
    if (!c.last_seen.empty())
      v.last_seen = word_of("last_seen", words, {{"date", short_date_label(c.last_seen, words.language)}});
    v.decision = decision_words(c.status, words);
    v.verified = base::unicode_lower(base::trim(c.status)).find("verified") != std::string::npos;
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<std::string> saved_money_line(std::string_view ledger_text, const decisions::TextLocale& words) {
  constexpr std::string_view kMarker = "running total of verified savings:";
  const std::size_t at = base::ascii_lower(ledger_text).find(kMarker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view line = ledger_text.substr(at + kMarker.size());
  line = line.substr(0, line.find('\n'));
  std::vector<std::string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t bold = line.find("**", from);
    pieces.push_back(line.substr(from, bold == std::string_view::npos ? bold : bold - from));
    if (bold == std::string_view::npos) break;
    from = bold + 2;
  }
  if (pieces.size() < 3) return std::nullopt;
  const std::string amount = trimmed(pieces[1]);
  if (amount.empty() || amount.starts_with('0') || (amount.size() > 3 && amount.starts_with("\u20AC0")) ||
      (amount.size() > 2 && amount.starts_with("\u2014"))) {
    return std::nullopt;
  }
  const std::string amount_words = a_year_text(amount, words);
  std::string rest = trimmed(pieces[2]);
  if (rest.starts_with('(')) rest.erase(0, 1);
  if (!rest.empty() && (rest.ends_with(")") || rest.ends_with(")."))) rest.resize(rest.find(')'));
  std::vector<std::string> parts;
  for (std::string_view p : decisions::split_on(rest, ',')) {
    if (std::string t = trimmed(p); !t.empty()) parts.push_back(std::move(t));
  }
  if (parts.empty()) return word_of("ledger_saved", words, {{"amount", amount_words}});
  const std::string detail = ledger_actions_text(parts[0], words);
  if (parts.size() == 1) return word_of("ledger_saved_detail", words, {{"amount", amount_words}, {"detail", detail}});
  const std::string date = split_dashed_date(parts[1]) ? date_words(parts[1], words) : parts[1];
  return word_of("ledger_saved_detail_verified", words, {{"amount", amount_words}, {"detail", detail}, {"date", date}});
}

std::optional<std::string> named_line(std::string_view round_text) {
  for (const auto& section : note_sections(round_text)) {
    if (!base::unicode_lower(section.title).starts_with("named")) continue;
    const std::string line = trimmed(std::string_view(section.body).substr(0, section.body.find("\n\n")));
    if (line.empty() || line.starts_with('-')) return std::nullopt;
    return line;
  }
  return std::nullopt;
}

bool ledger_unreadable(std::string_view ledger_text) {
  if (!read_commitments(ledger_text).empty()) return false;
  const auto tables = decisions::markdown_tables(ledger_text);
  return std::any_of(tables.begin(), tables.end(), [](const MarkdownTable& t) { return !t.rows.empty(); });
}

}  // namespace qm::desktop
