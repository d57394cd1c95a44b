// The argument records that many commands share: a command whose keys and
// types are one of these takes it in its row rather than a record of its own.
//
//   command_row<LocaleArgs, money_words_body>("money_words")
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::desktop {

struct LocaleArgs {
  std::optional<std::string> locale;
};
struct SlugArgs {
  std::string slug;
};
struct SlugLocaleArgs {
  std::string slug;
  std::optional<std::string> locale;
};
struct NameArgs {
  std::string name;
};
struct IdArgs {
  std::string id;
};
struct PathArgs {
  std::string path;
};
struct PeriodArgs {
  std::string period;
};
struct BooksPeriodArgs {
  std::string books, period;
};

}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::LocaleArgs> =
    record<desktop::LocaleArgs>("LocaleArgs", field(&desktop::LocaleArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::SlugArgs> = record<desktop::SlugArgs>("SlugArgs",
                                                                              field(&desktop::SlugArgs::slug, "slug"));
template <>
inline constexpr auto describe<desktop::SlugLocaleArgs> = record<desktop::SlugLocaleArgs>(
    "SlugLocaleArgs", field(&desktop::SlugLocaleArgs::slug, "slug"), field(&desktop::SlugLocaleArgs::locale, "locale"));
template <>
inline constexpr auto describe<desktop::NameArgs> = record<desktop::NameArgs>("NameArgs",
                                                                              field(&desktop::NameArgs::name, "name"));
template <>
inline constexpr auto describe<desktop::IdArgs> = record<desktop::IdArgs>("IdArgs", field(&desktop::IdArgs::id, "id"));
template <>
inline constexpr auto describe<desktop::PathArgs> = record<desktop::PathArgs>("PathArgs",
                                                                              field(&desktop::PathArgs::path, "path"));
template <>
inline constexpr auto describe<desktop::PeriodArgs> =
    record<desktop::PeriodArgs>("PeriodArgs", field(&desktop::PeriodArgs::period, "period"));
template <>
inline constexpr auto describe<desktop::BooksPeriodArgs> =
    record<desktop::BooksPeriodArgs>("BooksPeriodArgs", field(&desktop::BooksPeriodArgs::books, "books"),
                                     field(&desktop::BooksPeriodArgs::period, "period"));
}  // namespace qm::codec
