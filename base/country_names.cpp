#include "base/country_names.h"

#include <array>
#include <utility>

namespace qm::base {
namespace {

struct CountryRow {
  std::string_view code;
  std::string_view name;
};

constexpr CountryRow kCountries[] = {
#include "base/country_table.inc"
};
static_assert(std::size(kCountries) == CountryCode::kCount);

// Names in everyday use that a place answer prefers to the ISO wording.
constexpr CountryRow kEverydayNames[] = {
    {"GB", "United Kingdom"},  {"US", "United States"}, {"RU", "Russia"},    {"KR", "South Korea"},
    {"KP", "North Korea"},     {"IR", "Iran"},          {"VE", "Venezuela"}, {"BO", "Bolivia"},
    {"TZ", "Tanzania"},        {"SY", "Syria"},         {"LA", "Laos"},      {"VN", "Vietnam"},
    {"MD", "Moldova"},         {"TW", "Taiwan"},        {"CZ", "Czechia"},   {"NL", "Netherlands"},
    {"BS", "Bahamas"},         {"CD", "Congo (DRC)"},   {"CG", "Congo"},     {"PS", "Palestinian Territories"},
    {"MK", "North Macedonia"}, {"FM", "Micronesia"},    {"BN", "Brunei"},
};

// Position of each code by its two letters, built at compile time: 26 x 26
// slots, 0xFF where no code is assigned.
constexpr std::array<std::uint8_t, 26 * 26> kByLetters = [] {
  std::array<std::uint8_t, 26 * 26> slots{};
  slots.fill(0xFF);
  for (std::size_t i = 0; i < std::size(kCountries); ++i) {
    slots[(kCountries[i].code[0] - 'A') * 26 + (kCountries[i].code[1] - 'A')] = static_cast<std::uint8_t>(i);
  }
  return slots;
}();

int position_of(std::string_view text) {
  if (text.size() != 2) return -1;
  auto a = text[0], b = text[1];
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return -1;
  auto slot = kByLetters[(a - 'A') * 26 + (b - 'A')];
  return slot == 0xFF ? -1 : slot;
}

}  // namespace

std::string_view CountryCode::alpha2() const { return kCountries[position_].code; }

std::expected<CountryCode, UnknownCountryCode> parse_alpha2_country(std::string_view text) {
  int position = position_of(text);
  if (position < 0) return std::unexpected(UnknownCountryCode{std::string(text)});
  return CountryCode(static_cast<std::uint8_t>(position));
}

std::string_view country_short_name(CountryCode code) { return kCountries[code.position()].name; }

std::string_view country_name(std::string_view code) {
  if (code.size() != 2) return code;
  for (const auto& row : kEverydayNames) {
    if (row.code == code) return row.name;
  }
  int position = position_of(code);
  return position < 0 ? code : kCountries[position].name;
}

}  // namespace qm::base
