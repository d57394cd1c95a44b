// Moving trees of asset notes into place without losing any: a folder tree is
// merged into an existing one file by file. A file whose destination already
// exists is dropped only when the destination, or one of its conflict
// copies, holds the same bytes (as they stand, or as they would arrive with
// the identity keys); otherwise it is kept beside the destination under a
// conflict name and reported. Every move
// is a rename that never replaces, or an atomic write of a new file followed
// by the removal of the source, so a crash at any point leaves each file
// whole in one place or both, and a second run finishes the job.
//
//   auto merged = merge_folder_tree(old_photos, icloud / "photos", "personal");
//   if (merged) for (auto& c : merged->conflicts) report(c);
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace qm::migrations {

struct MergeReport {
  std::size_t moved = 0;                         // files now at their destination
  std::vector<std::filesystem::path> conflicts;  // files kept under a conflict name
};

// The first free "<stem>.conflict-<n><ext>" beside `target`, n from 1.
std::filesystem::path conflict_path(const std::filesystem::path& target);

// Merges `source` into `destination`. With a non-empty `identity_id`, notes
// that read as UTF-8 arrive with the identity keys set. Stops at the first
// folder that cannot be created or rename that fails; what moved stays moved.
// Folders of the source stay behind, empty where every file moved.
Result<MergeReport> merge_folder_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      std::string_view identity_id);

// Notes (".md", case-sensitive) under `folder`, counting stops at `cap`.
std::size_t count_notes_capped(const std::filesystem::path& folder, std::size_t cap);

// Removes `folder` and its sub-folders when no file remains anywhere under it;
// answers whether it is gone. Failures leave it in place.
bool remove_if_no_files(const std::filesystem::path& folder);

}  // namespace qm::migrations
