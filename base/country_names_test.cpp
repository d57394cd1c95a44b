#include "base/country_names.h"

#include <gtest/gtest.h>

#include <set>

namespace qm::base {
namespace {

TEST(CountryNames, ShortNamesOfTheIsoEdition) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"GB", "United Kingdom of Great Britain and Northern Ireland"},
      {"FR", "France"},
      {"AX", "Åland Islands"},
      {"CI", "Côte d'Ivoire"},
      {"CW", "Curaçao"},
      {"RE", "Réunion"},
      {"BL", "Saint Barthélemy"},
      {"SZ", "Swaziland"},
      {"MK", "Macedonia (the former Yugoslav Republic of)"},
      {"TR", "Turkey"},
      {"KP", "Korea (Democratic People's Republic of)"},
      {"VI", "Virgin Islands (U.S.)"},
      {"RU", "Russian Federation"},
      {"AF", "Afghanistan"},
      {"ZW", "Zimbabwe"},
  };
  for (auto [code, name] : cases) {
    auto parsed = parse_alpha2_country(code);
    ASSERT_TRUE(parsed) << code;
    EXPECT_EQ(parsed->alpha2(), code);
    EXPECT_EQ(country_short_name(*parsed), name) << code;
  }
}

TEST(CountryNames, EveryCodeOnceInNameOrder) {
  std::set<std::string_view> codes;
  for (char a = 'A'; a <= 'Z'; ++a) {
    for (char b = 'A'; b <= 'Z'; ++b) {
      char text[2] = {a, b};
      if (auto code = parse_alpha2_country({text, 2})) codes.insert(code->alpha2());
    }
  }
  EXPECT_EQ(codes.size(), CountryCode::kCount);
  EXPECT_EQ(parse_alpha2_country("AF")->position(), 0u);
  EXPECT_EQ(parse_alpha2_country("AX")->position(), 1u);
  EXPECT_EQ(parse_alpha2_country("ZW")->position(), 248u);
}

TEST(CountryNames, RefusesAnythingButAnExactCode) {
  for (std::string_view text : {"gb", " GB", "GB ", "GBR", "XK", "", "G", "ÅX"}) {
    auto parsed = parse_alpha2_country(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().text, text);
  }
}

TEST(CountryNames, DisplayNamePrefersEverydayNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"GB", "United Kingdom"},
      {"KR", "South Korea"},
      {"CD", "Congo (DRC)"},
      {"CG", "Congo"},
      {"BN", "Brunei"},
      {"PS", "Palestinian Territories"},
      {"FR", "France"},
      {"AX", "Åland Islands"},
      {"SZ", "Swaziland"},
      {"gb", "gb"},
      {"", ""},
      {"GBR", "GBR"},
      {"XK", "XK"},
      {"G", "G"},
  };
  for (auto [code, name] : cases) EXPECT_EQ(country_name(code), name) << code;
}

}  // namespace
}  // namespace qm::base
