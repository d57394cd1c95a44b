// Country names of ISO 3166-1 alpha-2 codes, with no state and no allocation
// beyond the failure value.
//
//   if (auto code = parse_alpha2_country("FR")) country_short_name(*code);  // "France"
//   country_name("GB");   // "United Kingdom" (the everyday name)
//   country_name("XK");   // "XK" (not assigned: the code itself)
//
// Codes are compared exactly: "gb", " GB" and "GBR" are not codes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qm::base {

// One of the 249 officially assigned codes, in the order of their English
// short names (Afghanistan first, Zimbabwe last).
class CountryCode {
 public:
  static constexpr std::size_t kCount = 249;
  std::string_view alpha2() const;
  std::size_t position() const { return position_; }
  friend bool operator==(CountryCode, CountryCode) = default;

 private:
  friend std::expected<CountryCode, struct UnknownCountryCode> parse_alpha2_country(std::string_view);
  explicit CountryCode(std::uint8_t position) : position_(position) {}
  std::uint8_t position_;
};

// The refusal of a text that is not an assigned code; carries the text as given.
struct UnknownCountryCode {
  std::string text;
};

std::expected<CountryCode, UnknownCountryCode> parse_alpha2_country(std::string_view text);

// The English short name that ISO 3166-1 gives the code, in the edition that
// still lists "Swaziland" ("United Kingdom of Great Britain and Northern Ireland").
std::string_view country_short_name(CountryCode code);

// The name a geocoding answer carries for a code: an everyday name for 23
// codes ("United Kingdom", "South Korea", "Congo (DRC)"), else the ISO short
// name, else the text itself unchanged.
std::string_view country_name(std::string_view code);

}  // namespace qm::base
