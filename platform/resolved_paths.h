// The link-free absolute form of a path, as std::filesystem::canonical gives
// it, without resolving again, component by component, the folders that
// were resolved before in this process (the vault's root and its folders,
// asked for many times at each start): a folder resolved once is kept with
// its identity, and a later path at or below it costs a stat of the folder
// at both names and a look at each component below it.
//
//   std::error_code ec;
//   fs::path real = platform::canonical_path(vault / "Registry", ec);
//
// A kept folder whose name now leads elsewhere (a folder moved, a link put
// in its place) is resolved afresh; so is every path with a ".." in it, and
// every path below a link.
#pragma once

#include <filesystem>
#include <system_error>

namespace qm::platform {

std::filesystem::path canonical_path(const std::filesystem::path& path, std::error_code& ec);

}  // namespace qm::platform
