#include "decisions/language.h"

#include <tuple>

#include <gtest/gtest.h>

#include "decisions/text_tables.h"
#include "platform/testing/scoped_env.h"

#include <algorithm>

namespace qm::decisions {
namespace {

TEST(TextTables, FallBackAlongTheLocaleChain) {
  EXPECT_EQ(locale_chain("de_at-x-AT"), (TextLocale{"de", "AT"}));
  EXPECT_EQ(locale_chain("EN"), (TextLocale{"en", std::nullopt}));
  EXPECT_EQ(locale_fallbacks(locale_chain("sv-FI")), (std::vector<std::string>{"sv-FI", "sv", "en"}));
  EXPECT_EQ(locale_fallbacks(locale_chain("en-GB")), (std::vector<std::string>{"en-GB", "en"}));
  EXPECT_EQ(lookup_text("shell", "perm_allow", locale_chain("xx-YY")), "Allow");
  EXPECT_EQ(lookup_text("shell", "no_such_key", locale_chain("en")), std::nullopt);
  EXPECT_EQ(fill_placeholders("{a} {b} {a} {c}", {{"a", "1"}, {"b", "{a}"}}), "1 {a} 1 {c}");
}

TEST(LocaleSetting, ReadsAndWritesTheSetting) {
  using S = std::optional<LocaleSetting>;
  const std::pair<std::string_view, S> cases[] = {
      {"sv|FI", LocaleSetting{"sv", {"FI"}}},
      {"SV | fi , se", LocaleSetting{"sv", {"FI", "SE"}}},
      {"sv", LocaleSetting{"sv", {}}},
      {"pt_BR", LocaleSetting{"pt", {"BR"}}},
      {"pt-BR,AO", LocaleSetting{"pt", {"BR", "AO"}}},
      {"en|FIN, F1, fi, ,SE, FI", LocaleSetting{"en", {"FI", "SE"}}},
      {"-FI", LocaleSetting{"", {"FI"}}},
      {"sv1", std::nullopt},
      {"|FI", std::nullopt},
      {"pt-BR|FI", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_locale_tag(in), want) << in;
  EXPECT_EQ(format_locale_setting({"sv", {"FI", "SE"}}), "sv|FI,SE");
  EXPECT_EQ(format_locale_setting({"sv", {}}), "sv");
  EXPECT_EQ(text_locale_from_setting({"sv", {"FI", "SE"}}), (TextLocale{"sv", "FI"}));
  EXPECT_EQ(text_locale_from_setting({"sv", {}}), (TextLocale{"sv", std::nullopt}));
  // Every language whose "app" document is built in, regional ones left
  // out, sorted; English always.
  const auto shipped = shipped_languages();
  EXPECT_TRUE(std::is_sorted(shipped.begin(), shipped.end()));
  EXPECT_NE(std::find(shipped.begin(), shipped.end(), "en"), shipped.end());
  for (const auto& tag : text_table_locales("app")) {
    const bool listed = std::find(shipped.begin(), shipped.end(), tag) != shipped.end();
    EXPECT_EQ(listed, tag.find('-') == std::string::npos) << tag;
  }
}

TEST(LocaleSetting, ChoosesFromTheSystemsLanguagesAndRegion) {
  using Regions = std::optional<std::string>;
  struct Case {
    std::vector<std::string> candidates;
    Regions regions;
    LocaleSetting want;
  };
  const Case cases[] = {
      {{"de-AT", "en-US"}, "AT", {"de", {"AT"}}},
      // The region never comes from the language tags.
      {{"xx-YY", "pt-BR"}, std::nullopt, {"pt", {}}},
      {{"xx-YY", "de-AT"}, "at", {"de", {"AT"}}},
      {{}, std::nullopt, {"en", {}}},
      {{"zh-Hans-CN"}, " fi, SE ,FIN, fi,1x", {"zh", {"FI", "SE"}}},
      {{"en_US"}, "", {"en", {}}},
      // A tag that names no language is passed over, not read as English.
      {{" ", "--", "sv_fi"}, std::nullopt, {"sv", {}}},
      {{"klingon", "tlh"}, "US", {"en", {"US"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_locale_setting(c.candidates, c.regions), c.want) << c.want.language;
  }
  const auto markets = market_codes();
  EXPECT_EQ(markets.size(), 98u);
  EXPECT_TRUE(std::is_sorted(markets.begin(), markets.end()));
  EXPECT_EQ(markets.front(), "AE");
  EXPECT_EQ(markets.back(), "ZW");
  EXPECT_TRUE(std::binary_search(markets.begin(), markets.end(), "FI"));
}

TEST(FormatLocalDate, UsesTheLanguagePatterns) {
  const std::tuple<std::string_view, int, int, std::optional<std::string>> cases[] = {
      {"de", 1, 3, "7. März"},
      {"de", 2, 3, "7. März 2025"},
      {"de", 4, 3, "Mär"},
      {"cs", 0, 3, "7. března"},
      {"cs", 3, 3, "březen 2025"},
      {"cs", 1, 3, "7.\u202F3."},
      {"ru", 2, 3, "7 мар. 2025\u202Fг."},
      {"ja", 2, 3, "2025年3月7日"},
      {"es", 3, 3, "marzo de 2025"},
      {"vi", 3, 3, "tháng 3 năm 2025"},
      {"en", 1, 3, std::nullopt},
      {"fil", 1, 3, std::nullopt},
      {"de", 1, 0, std::nullopt},
      {"de", 1, 13, std::nullopt},
  };
  for (const auto& [lang, style, month, want] : cases) {
    EXPECT_EQ(format_local_date(TextLocale{std::string(lang), std::nullopt}, style, 2025, month, 7), want) << lang;
  }
}

TEST(PluralRule, PicksTheCategory) {
  const std::tuple<std::string_view, std::int64_t, std::string_view> cases[] = {
      {"ru", 1, "one"},   {"ru", 21, "one"},  {"ru", 2, "few"},    {"ru", 22, "few"},    {"ru", 5, "many"},
      {"ru", 11, "many"}, {"ru", 12, "many"}, {"ru", 111, "many"}, {"pl", 1, "one"},     {"pl", 2, "few"},
      {"pl", 12, "many"}, {"pl", 22, "few"},  {"pl", 21, "many"},  {"pl", 0, "many"},    {"ar", 0, "zero"},
      {"ar", 2, "two"},   {"ar", 103, "few"}, {"ar", 111, "many"}, {"ar", 100, "other"}, {"fr", 0, "one"},
      {"fr", 2, "other"}, {"cs", 4, "few"},   {"cs", 5, "other"},  {"he", 2, "two"},     {"he", 3, "other"},
      {"en", -1, "one"},  {"ja", 1, "other"}, {"fil", 1, "one"},
  };
  for (const auto& [lang, n, want] : cases) EXPECT_EQ(plural_rule(lang, n), want) << lang << " " << n;
}

TEST(LocaleText, ShowsAMissingTextAsItsMarker) {
  const TextLocale en{"en", std::nullopt};
  EXPECT_EQ(locale_text("map", "n_absent", {}, en), "⟦map.n_absent⟧");
  EXPECT_EQ(plural_category("map", "n_named", 3, {}, TextLocale{"ru", std::nullopt}), "⟦map.n_named⟧");
  EXPECT_EQ(locale_text("app", "attach_empty", {{"name", "a.pdf"}}, en), "a.pdf is empty, so it was not attached.");
  EXPECT_EQ(ui_word("shell", "perm_never", {}, en), "Never");
}

}  // namespace
}  // namespace qm::decisions

namespace qm::decisions {
namespace {

TEST(TextLocaleOfSetting, ReadsTheStoredFormsAndFallsBackToEnglish) {
  const std::pair<std::optional<std::string_view>, TextLocale> cases[] = {
      {"sv|FI", {"sv", "FI"}}, {"sv|FI,SE", {"sv", "FI"}}, {" de ", {"de", std::nullopt}},
      {"pt-BR", {"pt", "BR"}}, {"", {"en", std::nullopt}}, {std::nullopt, {"en", std::nullopt}},
  };
  for (const auto& [setting, locale] : cases)
    EXPECT_EQ(text_locale_of_setting(setting), locale) << setting.value_or("none");
}

// What a page says it reads in is taken only as a language tag.
TEST(LanguageTag, OnlyALanguageTagIsTaken) {
  std::string over_long = "fr-FR";
  for (int i = 0; i < 7; ++i) over_long += "-abcdefgh";  // 68 bytes of good subtags
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"fr-FR", "fr-FR"},
      {" fr ", "fr"},
      {"zh-Hant-TW", "zh-Hant-TW"},
      {"es-419", "es-419"},
      {"de-CH-1996", "de-CH-1996"},
      {"", std::nullopt},
      {"*", std::nullopt},
      {"f", std::nullopt},
      {"fr_FR", std::nullopt},
      {"fr-", std::nullopt},
      {"-FR", std::nullopt},
      {"fr--FR", std::nullopt},
      {"12-FR", std::nullopt},
      {"fr-toolongsubtag", std::nullopt},
      {"fr;q=0.9", std::nullopt},
      {"en-US,en", std::nullopt},
      {"fr\r\nX: 1", std::nullopt},
      {over_long, std::nullopt},
      {over_long.substr(0, 64), over_long.substr(0, 64)},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(language_tag(text), tag) << text;
}

// With no language chosen, a program that remembered the system's speaks it
// when it has its texts (else English, in English's direction); a chosen one
// still wins, and a C locale is English.
TEST(TextLocaleOfSetting, WithNoneChosenTheSystemsLanguageSpeaks) {
  qm::testing::ScopedEnv env;
  env.unset("LC_ALL");
  env.unset("LC_MESSAGES");
  const std::tuple<std::string, std::optional<std::string_view>, TextLocale> cases[] = {
      {"de_DE.UTF-8", std::nullopt, {"de", "DE"}},
      {"fi_FI.UTF-8", "", {"fi", "FI"}},
      {"fi_FI.UTF-8", "sv|FI", {"sv", "FI"}},
      {"C.UTF-8", std::nullopt, {"en", std::nullopt}},
      {"he_IL.UTF-8", std::nullopt, {"he", "IL"}},
      {"fa_IR.UTF-8", std::nullopt, {"en", std::nullopt}},
      {"hi_IN.UTF-8", std::nullopt, {"en", std::nullopt}},
  };
  for (const auto& [lang, setting, locale] : cases) {
    env.set("LANG", lang);
    remember_system_language();
    EXPECT_EQ(text_locale_of_setting(setting), locale) << lang << " " << setting.value_or("none");
    EXPECT_EQ(right_to_left(text_locale_of_setting(setting)), locale.language == "he") << lang;
  }
  // What the program remembers goes back to nothing, as for every other test.
  env.unset("LANG");
  remember_system_language();
  EXPECT_EQ(system_language(), std::nullopt);
}

}  // namespace
}  // namespace qm::decisions
