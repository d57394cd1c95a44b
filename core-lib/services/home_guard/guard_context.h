// What the home-folder guard knows about one agent call: the person's home
// folder, the folders closed to the agent, and the folders it may read (the
// project folder, the browser-automation downloads, the application logs,
// and what the vault's growth maps open).
//
//   const HomeGuardLists lists = home_guard_lists("/home/ada/Tallyfern");
//   for (const auto& f : lists.closed_folders) refuse_inside(f.path, f.reason);
//
// Maps open a folder only through their "repo:" lines and their vetted
// "shared:" entries, and never the root, the home folder, a folder above it,
// or one at or above a closed folder. Computed fresh on every call; nothing
// here fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/home_guard.h"

namespace qm::services::home_guard {

struct HomeGuardLists {
  std::vector<decisions::ClosedFolder> closed_folders;
  std::vector<std::string> readable_roots;
};

// The person's home folder as text, invalid UTF-8 replaced; empty when the
// system reports none.
std::string home_folder_text();

// The growth maps' folder of a vault: every entry in it holding a "map.md"
// is a map.
std::filesystem::path growth_maps_folder(const std::filesystem::path& vault);

// The guard lists for an agent whose project folder is `project`, with the
// home folder `home` (home_folder_text in production).
HomeGuardLists home_guard_lists(std::string_view project, std::string_view home);
HomeGuardLists home_guard_lists(std::string_view project);

}  // namespace qm::services::home_guard
