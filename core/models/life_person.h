// One person of the life story: `Person` as the life map and the films work
// with it, and `LifePerson` as the people listing describes it. Their JSON
// forms share the ten keys in one order, so a listing entry written as JSON
// reads back as a Person.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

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

// One person of the people listing; every key is written, a missing optional
// value as null.
struct LifePerson {
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> relationship;
  std::uint64_t photo_count = 0;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<std::string> best_photo;
  std::vector<std::string> months;
  std::optional<std::string> role;
  bool child = false;
  friend bool operator==(const LifePerson&, const LifePerson&) = default;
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
    field(&models::Person::best_photo, "best_photo").defaulted(), field(&models::Person::months, "months").defaulted(),
    field(&models::Person::role, "role").defaulted(), field(&models::Person::child, "child").defaulted());

template <>
inline constexpr auto describe<models::LifePerson> = record<models::LifePerson>(
    "LifePerson", field(&models::LifePerson::name, "name"), field(&models::LifePerson::slug, "slug"),
    field(&models::LifePerson::relationship, "relationship"),
    field(&models::LifePerson::photo_count, "photo_count").defaulted(),
    field(&models::LifePerson::first_seen, "first_seen"), field(&models::LifePerson::last_seen, "last_seen"),
    field(&models::LifePerson::best_photo, "best_photo"), field(&models::LifePerson::months, "months").defaulted(),
    field(&models::LifePerson::role, "role"), field(&models::LifePerson::child, "child").defaulted());

QM_CODEC_COMPILED_ONCE(models::Person);
QM_CODEC_COMPILED_ONCE(models::LifePerson);

}  // namespace qm::codec
