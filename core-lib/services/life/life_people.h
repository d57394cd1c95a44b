// The people of the archive: everyone with a person note in a "people" folder
// of an identity folder of the registry, merged with everyone the month notes
// name, with the months they appear in; the vault's owner apart as `me`.
//
//   auto people = list_life_people(models::registry_dir(config), list_life_months(life_months_dir()));
#pragma once

#include <filesystem>
#include <vector>

#include "core/models/life_story.h"

namespace qm::life {

models::LifePeopleView list_life_people(const std::filesystem::path& registry_dir,
                                        const std::vector<models::LifeNoteSummary>& months);

}  // namespace qm::life
