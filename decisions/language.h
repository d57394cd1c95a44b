// The person's language setting and the language-dependent pieces over the
// interface texts: dates with per-language patterns, plural categories, and
// text lookups that show a missing text as its marker instead of failing.
//
//   auto s = normalize_locale_tag("SV | fi , se");     // sv with FI, SE
//   format_locale_setting(*s);                         // "sv|FI,SE"
//   format_local_date(locale_chain("de"), 1, 2025, 3, 7);  // "7. März"
//   plural_rule("ru", 22);                             // "few"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/text_tables.h"

namespace qm::decisions {

// The `locale` configuration value: "sv|FI" is Swedish, living in Finland.
struct LocaleSetting {
  std::string language;                // lower case
  std::vector<std::string> countries;  // two upper-case letters each, no repeats
  friend bool operator==(const LocaleSetting&, const LocaleSetting&) = default;
};

std::optional<LocaleSetting> normalize_locale_tag(std::string_view text);
std::vector<std::string> parse_country_list(std::string_view text);
std::string format_locale_setting(const LocaleSetting& setting);
TextLocale text_locale_from_setting(const LocaleSetting& setting);
// The language the system gives this program, as a browser gets it (LC_ALL,
// else LC_MESSAGES, else LANG; "fi_FI.UTF-8" reads "fi-FI"), read once at
// a program's start by remember_system_language. None before it is
// remembered (so tests speak English whatever the machine's), and for "C",
// "POSIX" or nothing set.
void remember_system_language();
std::optional<std::string> system_language();
// A language tag as a page reads it ("fr-FR", "zh-Hant-TW", "es-419"):
// subtags of one to eight ASCII letters and digits parted by "-", the
// first of two to eight letters, at most 64 bytes in all, space around it
// dropped. None for anything else ("", "*", "fr_FR", "fr;q=0.9").
std::optional<std::string> language_tag(std::string_view text);
// Where the browser's page is the person's window (the served shell), the
// language that page reads in is the system's for the program from then on.
// A text that is no language tag changes nothing; answers whether it was
// taken.
bool remember_page_language(std::string_view tag);
// The texts' locale of the `locale` configuration value as it is stored
// ("sv|FI", or a tag like "sv-FI"); when it is unset or unreadable, the
// system's language, else English.
TextLocale text_locale_of_setting(std::optional<std::string_view> setting);
// `locale` when the programs have texts in its language, else English: a
// language they have none in would show English texts in its direction
// (Persian's right to left) and under its name. For a language the person
// did not choose (the system's, a browser's).
TextLocale with_texts(TextLocale locale);
// The plain language codes that have "app" texts, sorted.
std::vector<std::string> shipped_languages();
// The two-letter codes of the countries whose money habits the screens know,
// sorted.
std::vector<std::string> market_codes();
// The setting proposed from the operating system: the first of `candidates`
// (language tags, most preferred first) whose language is shipped, else
// English; the countries come from `regions` alone ("AT" or "FI,SE").
LocaleSetting choose_locale_setting(const std::vector<std::string>& candidates,
                                    const std::optional<std::string>& regions);

// Styles: 0 day and wide month; 1 day and abbreviated month; 2 day,
// abbreviated month and year; 3 wide month and year; 4 month alone,
// abbreviated. Absent for a language without patterns (English included)
// or a month outside 1-12.
std::optional<std::string> format_local_date(const TextLocale& locale, int style, std::int64_t year, int month,
                                             int day);

// The mark that ends a sentence in the language: "。" in Japanese and
// Chinese, "." in every other shipped language.
std::string_view full_stop(const TextLocale& locale);

// "zero", "one", "two", "few", "many" or "other".
std::string_view plural_rule(std::string_view language, std::int64_t count);

std::string plural_category(std::string_view table, std::string_view key, std::int64_t count,
                            std::vector<Placeholder> placeholders, const TextLocale& locale);
std::string locale_text(std::string_view table, std::string_view key, const std::vector<Placeholder>& placeholders,
                        const TextLocale& locale);
std::string ui_word(std::string_view table, std::string_view key, const std::vector<Placeholder>& placeholders,
                    const TextLocale& locale);

}  // namespace qm::decisions
