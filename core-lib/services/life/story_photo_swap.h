// Photos deleted from the photo library, taken out of the life story: each
// note that shows a deleted photo gets another photo of the same moment in
// its place, or loses it when none fits. Notes the person edited, and notes
// with changes not yet committed to the vault's repository, are left alone.
//
//   auto db = open_life_registry_index();
//   auto changes = swap_deleted_story_photos(vault_root, notes_dir, *db);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/db.h"
#include "core/models/config_record.h"

namespace qm::life {

struct StoryPhotoSwap {
  std::string note;
  std::string deleted;
  std::optional<std::string> replacement;
  friend bool operator==(const StoryPhotoSwap&, const StoryPhotoSwap&) = default;
};

struct SwappedNote {
  std::string text;
  std::vector<StoryPhotoSwap> changes;
};

// The note's text with one photo replaced, or taken out of its front-matter
// photo lists and its body images.
std::string rewrite_note_photo(std::string_view text, std::string_view deleted,
                               const std::optional<std::string>& replacement);

// The new text and its changes; none when nothing changes.
std::optional<SwappedNote> swap_story_photos_in_note(index::Connection& db, const std::string& note_path,
                                                     std::string_view text);

// Every life-story note swept once; the changes of the notes written.
std::vector<StoryPhotoSwap> swap_deleted_story_photos(const std::filesystem::path& vault_root,
                                                      const std::filesystem::path& notes_dir, index::Connection& db);

// The reconciler's job: the sweep over the configured vault with a read-only
// connection of its own; the number of changes (0 when the vault root is not
// set, is a vault of an older edition, or the index cannot be opened).
std::size_t run_story_photo_swap(const models::AppConfig& config);

}  // namespace qm::life
