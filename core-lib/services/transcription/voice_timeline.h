// Timeline items read from voice-memo notes, for when the timeline cannot
// use the registry index and scans the vault's voice folders instead.
//
//   auto scan = load_timeline_items_by_scan({.root = registry});
//   // scan.photos is empty on this platform; scan.voice holds one item per readable note
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core-lib/services/registry_index/timeline_queries.h"

namespace qm::services {

// The timeline item of one note under a voice folder, filled as an item built
// from the index would be; none when the note cannot be read as UTF-8 or its
// front matter does not read. The note's kind is not looked at.
std::optional<index::TimelineItem> voice_timeline_item(
    const std::filesystem::path& note, const std::optional<std::filesystem::path>& apple_voice_memos_folder);

// Where a timeline scan looks.
struct TimelineScanSettings {
  std::filesystem::path root;  // searched for voice folders
  std::optional<std::filesystem::path> apple_voice_memos_folder;
};

// The items of every note under the voice folders of `settings.root`, in
// folder and listing order; notes that give no item are dropped. Fails when a
// voice folder cannot be listed.
Result<std::vector<index::TimelineItem>> scan_voice_timeline_items(const TimelineScanSettings& settings);

struct TimelineScan {
  std::vector<index::TimelineItem> photos;  // always empty: no photo library here
  std::vector<index::TimelineItem> voice;
};

// The timeline's file-scan fallback. Never fails: an unreadable voice scan
// gives no voice items. Logs the time each part took.
TimelineScan load_timeline_items_by_scan(const TimelineScanSettings& settings);

}  // namespace qm::services
