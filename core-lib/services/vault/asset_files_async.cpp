#include "core-lib/services/vault/asset_files_async.h"

#include "core-lib/services/vault/vault_paths.h"

namespace qm::base {

runtime::Task<Result<std::vector<std::filesystem::path>>> list_asset_files_async(std::filesystem::path folder) {
  // Named before the await: g++ 12 may destroy an awaited temporary twice.
  auto walk = [folder = std::move(folder)] { return list_asset_files(folder); };
  auto listed = co_await runtime::run_blocking(std::move(walk));
  co_return listed;
}

}  // namespace qm::base
