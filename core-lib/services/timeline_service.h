// The timeline service: every item of the vault's timeline for the desktop,
// the tools and the Progress Through Time export. Photos, videos and voice
// memos come from the registry index (a scan of the voice notes when there is
// none); time sessions come from the index or, without one, from the parsed
// time-log data files; breadcrumbs from the index alone. It never writes.
//
//   TimelineService service(registry, notes, std::nullopt);   // opens its own index or scans
//   TimelineData data = get_timeline_data(service, export_query());
//   auto sessions = service.get_time_session_items("2024-03-01", "2024-03-31");
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/services/registry_index/timeline_queries.h"
#include "core/models/timeline_records.h"
#include "platform/error.h"

namespace qm::services {

using models::TimelineData;
using models::TimelineItem;
using models::TimelineStats;

inline constexpr std::string_view kTimelineTarget = "quillmoor::services::timeline_service";

// ---- Photo uuid cache ----

// The uuids known to the person's photo library, kept by a program outside
// this system in the per-user data folder.
struct PhotoKitUuidCache {
  std::string updated_at;
  std::set<std::string> uuids;
  // The part of `uuid` before its first "/" is looked up exactly.
  bool contains(std::string_view uuid) const;
};

// <per-user data folder>/photokit/uuid-cache.json, beside the geocode cache.
std::filesystem::path photokit_uuid_cache_path();
Result<PhotoKitUuidCache> read_photokit_uuid_cache(const std::filesystem::path& file);

enum class VoiceSourceKind { apple_voice_memos, app_recorded, media_folder, cli_imported };
// "AppleVoiceMemos" and the like, compared without letter case; none otherwise.
std::optional<VoiceSourceKind> voice_source_kind(const std::optional<std::string>& voice_source);

struct AccessibilityContext {
  std::optional<PhotoKitUuidCache> uuid_cache;
  std::optional<std::filesystem::path> voice_memos_folder;
};
AccessibilityContext load_photokit_uuid_cache();
AccessibilityContext load_photokit_uuid_cache_from(const std::filesystem::path& file);

bool photo_is_accessible(const AccessibilityContext& context, const std::optional<std::string>& photo_uuid);
bool voice_memo_is_accessible(const AccessibilityContext& context, const std::optional<std::string>& source_file,
                              std::optional<VoiceSourceKind> kind);

// ---- The service ----

// Every "data.json" under `folder`, depth first in listing order; folders
// named "data" are not entered and links to folders are not followed.
void find_data_json_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

class TimelineService {
 public:
  TimelineService(std::filesystem::path registry_dir, std::filesystem::path notes_dir,
                  std::optional<index::RegistryIndexHandle> shared_index);
  // A service that reads files alone (the index could not be opened).
  static TimelineService without_index(std::filesystem::path registry_dir, std::filesystem::path notes_dir);

  const std::filesystem::path& registry_dir() const { return registry_dir_; }
  const std::filesystem::path& notes_dir() const { return notes_dir_; }
  index::RegistryIndex* index() const { return index_.get(); }

  std::uint64_t count_time_entries() const;
  std::uint64_t count_breadcrumbs() const;
  std::vector<TimelineItem> get_breadcrumb_items(const std::optional<std::string>& start,
                                                 const std::optional<std::string>& end) const;
  std::vector<TimelineItem> get_time_session_items(const std::optional<std::string>& start,
                                                   const std::optional<std::string>& end) const;
  // The same two appended to `out` (read from the index straight into it).
  void append_breadcrumb_items(const std::optional<std::string>& start, const std::optional<std::string>& end,
                               std::vector<TimelineItem>& out) const;
  void append_time_session_items(const std::optional<std::string>& start, const std::optional<std::string>& end,
                                 std::vector<TimelineItem>& out) const;
  // The voice memo items of every note under the voice folders.
  std::vector<TimelineItem> get_voice_items() const;

 private:
  TimelineService() = default;
  std::filesystem::path registry_dir_;
  std::filesystem::path notes_dir_;
  index::RegistryIndexHandle index_;
};

// The sessions of one parsed time-log data file, as the file fallback reads
// them; `range` limits them by their start day when given.
std::vector<TimelineItem> time_session_items_of_file(const std::filesystem::path& data_file,
                                                     const std::optional<std::pair<std::string, std::string>>& range);

// ---- Progress Through Time ----

struct TimelineQuery {
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  std::optional<std::string> date_start;
  std::optional<std::string> date_end;
  std::optional<std::string> asset_type;
  std::optional<std::string> identity_id;
  bool include_photos = false;
  bool include_voice_memos = false;
  bool include_videos = false;
  bool include_time_entries = false;
  bool include_breadcrumbs = false;
  bool include_year_bands = false;
  bool include_hidden = false;
  bool fast_query = false;
};

// What the export asks for.
TimelineQuery export_progress_query(bool include_breadcrumbs);

TimelineData get_timeline_data(const TimelineService& service, const TimelineQuery& query);
// The same with the accessibility context given (tests, and callers that hold one).
TimelineData get_timeline_data(const TimelineService& service, const TimelineQuery& query,
                               const AccessibilityContext& context);

}  // namespace qm::services
