// The metadata enrichment processor: settles the two backlogs of the photo
// library's assets in the index. Rows whose `people` or position is unknown
// get sentinels (an empty `people` list when the note names nobody,
// `no_location` when it has no position), so they leave the backlog without
// losing anything the note already holds. Photos whose text was never read
// go to the text recognition engine in batches; a note that already holds
// `ocr_text` is only re-indexed. It steps aside while a transcription runs.
//
//   EnrichmentProcessor p;
//   p.run_cycle(index.get(), &events, active_flag);   // blocking, once per 600 s
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/photos/text_recognition.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/worker_context.h"
#include "platform/error.h"

namespace qm::workers::enrichment {

inline constexpr std::string_view kEnrichmentTarget = "quillmoor::workers::metadata_enrichment_processor";
inline constexpr std::int64_t kMetadataRows = 500;
inline constexpr std::int64_t kOcrRows = 500;
inline constexpr std::size_t kOcrBatch = 250;
inline constexpr std::uint64_t kOcrCap = 6000;
inline constexpr std::uint64_t kDownloadSlots = 60;

struct EnrichmentUpdate {
  std::filesystem::path note;
  std::optional<std::vector<std::string>> people;
  std::optional<std::vector<std::string>> albums;
  // (0, 0) is the sentinel of an asset without a position.
  std::optional<std::pair<double, double>> position;
};

// Rewrites one asset note: people, albums (when not empty) and position; the
// sentinels never replace what the note holds (an empty `people` only when it
// has none, `no_location` only without coordinates). Keys the record does not
// know and the body are kept.
Result<void> apply_enrichment_update(const EnrichmentUpdate& update);

struct OcrTally {
  std::uint64_t extracted = 0;
  std::uint64_t downloaded = 0;
  std::uint64_t attempted = 0;
  std::uint64_t timed_out = 0;
  std::uint64_t waiting_on_cloud = 0;
  std::uint64_t already_on_disk = 0;
  std::uint64_t slots_left = kDownloadSlots;
};

struct CycleOutcome {
  bool ran = false;  // false: nothing to do, no index, or paused for a transcription
  std::size_t metadata_rows = 0;
  std::uint32_t settled = 0;  // notes given sentinels
  OcrTally ocr;
};

// Reads the text of one photo; the default asks the text recognition engine.
using TextReader = std::function<Result<photos::OcrOutcome>(const std::string& photo_uuid)>;

// One cycle (blocking). `index` null: nothing is done.
CycleOutcome run_cycle(index::RegistryIndex* index, const runtime::EventEmitter* events,
                       const std::atomic<bool>* transcription_active, const TextReader& read_text);

WorkerHandle start_metadata_enrichment_processor(const WorkerContext& context);

}  // namespace qm::workers::enrichment
