// One person of the life story.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core-lib/codec/describe.h"

namespace qm::models {

struct Person {
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> relationship;
  std::uint32_t photo_count = 0;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<std::string> best_photo;
  std::vector<std::string> months;
  std::optional<std::string> role;
  bool child = false;
  friend bool operator==(const Person&, const Person&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::Person> = record<models::Person>(
    "Person", field(&models::Person::name, "name").defaulted(), field(&models::Person::slug, "slug").defaulted(),
    field(&models::Person::relationship, "relationship").defaulted(),
    field(&models::Person::photo_count, "photo_count").defaulted(),
    field(&models::Person::first_seen, "first_seen").defaulted(),
    field(&models::Person::last_seen, "last_seen").defaulted(),
    field(&models::Person::best_photo, "best_photo").defaulted(),
    field(&models::Person::months, "months").defaulted(), field(&models::Person::role, "role").defaulted(),
    field(&models::Person::child, "child").defaulted());

}  // namespace qm::codec
