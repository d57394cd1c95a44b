#include "core-lib/services/film_render/film_people.h"

#include "codec/codec.h"

namespace qm::film {

std::vector<models::Person> film_people(const std::vector<models::LifePerson>& people) {
  std::vector<models::Person> out;
  out.reserve(people.size());
  for (const models::LifePerson& entry : people) {
    auto person = codec::read_from_value<models::Person>(codec::to_json_value(entry));
    if (person) out.push_back(std::move(*person));
  }
  return out;
}

}  // namespace qm::film
