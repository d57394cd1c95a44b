// Removes the photo items of a demo identity whose photo the dataset's photo
// manifest no longer names: the asset note and its index row. Run once at
// daemon start, after the demo voice seed.
//
//   auto pruned = prune_retired_demo_photos(identity.demo_dataset_root, identity.id, *index);
//   // 0 without a manifest, or with an empty one: nothing is ever pruned then
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core-lib/services/registry_index/registry_index.h"
#include "platform/error.h"

namespace qm::services::demo {

// The number of items removed; the index query's failure (nothing removed).
Result<std::size_t> prune_retired_demo_photos(const std::filesystem::path& dataset_root, std::string_view identity_id,
                                              index::RegistryIndex& index);

}  // namespace qm::services::demo
