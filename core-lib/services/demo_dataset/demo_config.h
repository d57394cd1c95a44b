// The configuration files of the two demo vaults, built whole (never merged
// with a file already there): the made-up person's vault, with its identity,
// a demo cloud photo source and the switches of a first demo; and the
// made-up household's vault, which captures and processes nothing itself.
//
//   write(vault_config_dir(vault) / "config.json",
//         demo_vault_config_json(vault, dataset_cache, base::format_rfc3339(now, "+00:00")));
//
// Both texts are pretty-printed JSON (two spaces a level) with the keys of
// every object in byte order and no line end after the last brace.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::services::demo {

inline constexpr std::string_view kDemoPersonDisplayName = "Sam Wendell (Demo)";
inline constexpr std::string_view kHouseholdDisplayName = "Wendell-Osei (made up)";

std::string demo_vault_config_json(const std::filesystem::path& vault_root, const std::filesystem::path& dataset_root,
                                   std::string_view created_at);
std::string household_demo_config_json(const std::filesystem::path& vault_root, std::string_view created_at);

}  // namespace qm::services::demo
