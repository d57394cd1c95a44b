// The people of a film's period as the film's own person records.
//
//   std::vector<models::Person> people = film_people(listing.people);
//
// Each listing entry goes through its JSON form; an entry that does not read
// back as a Person (a photo count too large for it, say) is left out without
// a message, and the others keep their order.
#pragma once

#include <vector>

#include "core/models/life_person.h"

namespace qm::film {

std::vector<models::Person> film_people(const std::vector<models::LifePerson>& people);

}  // namespace qm::film
