// Plain questions the scheduled rounds ask of the growth maps: whether a
// map's first scan is done, where each map's team keeps its work (`shared:`
// in "map.md") and the prompt text that says so, and the text that keeps a
// map-scan round from ending too early.
//
// `shared:` entries are data written by hand or by an agent. Before a
// caller lets an agent open one, `openable_shared_folders` drops what no map
// may open: the root, the home folder, a folder outside the vault given as
// a relative path, and any folder that holds or lies inside a never-read
// folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/maps/map_records.h"
#include "decisions/never_read.h"

namespace qm::decisions::maps {

std::optional<std::string> first_scan_done_on(std::string_view map_text);
std::vector<std::string> map_shared_folders(std::string_view map_text);
std::string shared_folders_text(const VaultFileSet& files);
std::optional<std::string> first_scan_not_ended_text(const std::vector<std::string>& maps, bool card_asks);
bool is_growth_word(std::string_view text);

// The entries of `folders` that a map may mark as open, in order. `home` is
// the home folder; "~" at the start of an entry stands for it.
std::vector<std::string> openable_shared_folders(const std::vector<std::string>& folders, std::string_view home,
                                                 const std::vector<GuardedFolder>& never_read);

// The home folder and the closed folders as the file system resolves them,
// made once for a caller that checks the entries of many maps.
struct ClosedPaths {
  std::string home;
  std::vector<std::string> closed;
};
ClosedPaths closed_paths(std::string_view home, const std::vector<GuardedFolder>& never_read);
std::vector<std::string> openable_shared_folders(const std::vector<std::string>& folders, const ClosedPaths& closed);

}  // namespace qm::decisions::maps
