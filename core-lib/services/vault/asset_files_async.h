// The vault's note listing for async code: list_asset_files run on the
// blocking pool, so a walk of a large folder never holds a runtime thread.
//
//   auto notes = co_await list_asset_files_async(photos_folder);
//   if (!notes) ...   // the walk's error, or "blocking task failed: ..."
#pragma once

#include <filesystem>
#include <vector>

#include "core-lib/runtime/async.h"
#include "platform/error.h"

namespace qm::base {

runtime::Task<Result<std::vector<std::filesystem::path>>> list_asset_files_async(std::filesystem::path folder);

}  // namespace qm::base
