// The walk that finds the time logs' data files for the rollup processor's
// inventory, which runs every half minute over thousands of log folders.
//
// A folder's listing only changes when its own modification time does, so
// the names a folder held are kept from one walk to the next and the folder
// is listed again only when its times or identity differ: a walk over an
// unchanged tree costs one stat per folder and one per data file, where a
// listing costs an open, two reads and a close. A listing is kept only on a
// local file system that stamps folders from this machine's clock, and only
// when the folder's times are older than the clock when it was read, so that
// a change made during or after the reading always shows as newer times.
// Listings are kept as a tree per root with each folder's names in order,
// so that a walk gives its files in path order without sorting them.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

namespace qm::time_logs {

// Visits every "data.json" below `root` with its path below `root` (plain
// text, "/"-separated) and its metadata (links to files followed), in path
// order (component by component, names compared by their bytes); folders
// named "data" and links to folders are not entered, unreadable folders and
// entries are passed over.
void walk_data_files_remembering_listings(const std::filesystem::path& root,
                                          const std::function<void(const std::string&, const struct stat&)>& visit);

}  // namespace qm::time_logs
