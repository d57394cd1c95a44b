// The media watcher: finds photos, videos and audio files that have no asset
// yet, in the vault's `Media` folder (its own entries only, a link among them
// only when it leads inside the vault or a walked folder) and in the media
// folders of the configuration (or this computer's defaults, walked to any
// depth, hidden entries and photo-library packages left out), and gives each a
// pending asset note, an index row and the event "media-detected". New audio
// and video notes wake the transcription scanner.
//
//   MediaScanner scanner({.registry_dir = reg, .media_dir = vault / "Media", .identity_folder = f});
//   ScanTally t = scanner.scan(index.get(), &events, &wake, nullptr);
//
// A file settled once (a live asset in the index or a note made for it) is
// not looked at again while the scanner lives; after a restart the index and
// the no-replace note writes keep an asset from being made twice. A steady
// scan is one walk and one set look-up per media file. Blocking: the worker
// runs each scan on the blocking pool and reports a long first scan's
// progress as "media-scan-progress" events.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/runtime/sync.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/worker_context.h"

namespace qm::workers {

inline constexpr std::string_view kMediaWatcherTarget = "quillmoor::workers::media_watcher";

// The media watcher's wake-up (POST /photos/rescan): raised once per
// request, kept for its next wait when it is not waiting.
runtime::Notify& media_rescan_signal();

// True for names ending (any case) in ".photoslibrary", ".musiclibrary",
// ".lrdata", ".lrlibrary", ".aplibrary" or ".migratedphotolibrary".
bool is_library_package_name(std::string_view name);

struct MediaScanInputs {
  std::filesystem::path registry_dir;
  std::filesystem::path media_dir;
  std::string identity_folder;
  std::optional<std::string> identity_id;
  // Walked in place of the configuration's folders when set (tests).
  std::optional<std::vector<std::filesystem::path>> folders;
};

struct MediaCandidate {
  std::string path_text;
  std::filesystem::path path;
  std::string media_kind;
};

struct ScanTally {
  std::size_t candidates = 0;
  int created = 0;
  int skipped = 0;
  int failed = 0;
};

class MediaScanner {
 public:
  explicit MediaScanner(MediaScanInputs inputs) : in_(std::move(inputs)) {}

  // The files of this scan not settled yet, in walk order.
  std::vector<MediaCandidate> candidates() const;

  // One scan. `index` null: no duplicate check, notes still made. `progress`
  // is told (done, total) as candidates are handled.
  ScanTally scan(index::RegistryIndex* index, const runtime::EventEmitter* events, runtime::Notify* transcription_wake,
                 const std::function<void(std::size_t, std::size_t)>& progress);

  // Takes files as settled without looking at them (a library known to be
  // indexed already: the steady state a benchmark measures).
  void mark_settled(const std::vector<MediaCandidate>& files) {
    for (const MediaCandidate& f : files) processed_.insert(f.path_text);
  }

 private:
  MediaScanInputs in_;
  std::unordered_set<std::string> processed_;
};

WorkerHandle start_media_watcher(const WorkerContext& context);

}  // namespace qm::workers
