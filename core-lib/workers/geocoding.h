// The geocoding processor: gives photos and videos that carry GPS coordinates
// a place. Each cycle asks the index for rows with coordinates but neither a
// locality nor a country, has the coordinate cells it does not know yet
// resolved by a helper child (this daemon's own program run as
// `geocode-batch`, answering from the offline town table), keeps every answer
// in a cache file so that a cell is asked once, names the person's own place
// that covers the photo, and writes `locality`, `country` and `location_name`
// into the note (every other key and the body kept). A helper that passes its
// time-out is killed and reaped before the cycle goes on.
//
//   GeocodingProcessor p({.places_root = notes, .cache_file = geocode_cache_path(), .helper = exe});
//   auto tally = p.run_cycle(index.get(), &events, active_flag);   // blocking
//   std::int64_t wait = p.backoff_secs();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "core-lib/runtime/event_bus.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "core-lib/workers/worker_context.h"
#include "platform/error.h"

namespace qm::workers::geocoding {

inline constexpr std::string_view kGeocodingTarget = "quillmoor::workers::geocoding_processor";
inline constexpr std::int64_t kPendingRows = 200;
inline constexpr std::int64_t kMaxBackoffSecs = 1800;

// A cell of a thousandth of a degree each way: the coordinates times 1000,
// rounded half away from zero.
using CoordinateKey = std::pair<std::int64_t, std::int64_t>;

// Both finite, |lat| <= 90, |lon| <= 180, not both exactly 0.
std::optional<CoordinateKey> coordinate_key(double latitude, double longitude);
std::string key_text(const CoordinateKey& key);  // "40713,-74006"

struct Place {
  std::optional<std::string> locality;
  std::optional<std::string> country;
  // Neither names anything (absent or blank): the helper has nothing there.
  bool unnameable() const;
  friend bool operator==(const Place&, const Place&) = default;
};

struct GeocodeCache {
  std::map<std::string, Place> entries;
  friend bool operator==(const GeocodeCache&, const GeocodeCache&) = default;
};

// <application temporary folder>/photokit/geocode-cache.json
std::filesystem::path geocode_cache_path();
// An empty cache for a missing, unreadable or malformed file.
GeocodeCache load_geocode_cache(const std::filesystem::path& file);
Result<void> save_geocode_cache(const GeocodeCache& cache, const std::filesystem::path& file);
const Place* geocode_cache_get(const GeocodeCache& cache, const CoordinateKey& key);

struct Partition {
  std::vector<CoordinateKey> to_ask;  // distinct, in order of first appearance
  std::uint64_t cache_hits = 0;
  std::uint64_t skipped = 0;  // invalid pairs
};
Partition partition_by_cache(const std::vector<std::pair<double, double>>& pairs, const GeocodeCache& cache);

// The keys of the unnameable entries; a key text that is not two integers is left out.
std::vector<CoordinateKey> unnameable_coordinates(const GeocodeCache& cache);

// The great-circle distance in metres (haversine, earth radius 6371000 m).
double distance_meters(double lat1, double lon1, double lat2, double lon2);

struct GeocodeTally {
  std::uint64_t pending = 0, written = 0, unchanged = 0, cache_hits = 0, skipped = 0, asked = 0, resolved = 0,
                throttled = 0, unavailable = 0;
};

struct GeocodingInputs {
  std::filesystem::path places_root;  // where life/places lies
  std::filesystem::path cache_file;
  std::filesystem::path helper;  // the program run with "geocode-batch"
};

class GeocodingProcessor {
 public:
  explicit GeocodingProcessor(GeocodingInputs inputs);

  // One cycle; none when it ended early (no index, a failed query, no rows,
  // a transcription running), which leaves the back-off as it was.
  std::optional<GeocodeTally> run_cycle(index::RegistryIndex* index, const runtime::EventEmitter* events,
                                        const std::atomic<bool>* transcription_active);

  // The wait before the next cycle after helpers that answered nothing usable.
  std::int64_t backoff_secs() const { return backoff_; }
  // True when the last full cycle was throttled and should pause 10 s.
  bool pause_after() const { return pause_; }
  const GeocodeCache& cache() const { return cache_; }

  // The helper's time-out for `asked` keys: 60 s plus 240 ms per key.
  static std::chrono::seconds helper_time_limit(std::uint64_t asked);

 private:
  GeocodingInputs in_;
  GeocodeCache cache_;
  std::int64_t backoff_ = 0;
  bool pause_ = false;
};

WorkerHandle start_geocoding_processor(const WorkerContext& context);

}  // namespace qm::workers::geocoding

namespace qm::codec {
template <>
inline constexpr auto describe<workers::geocoding::Place> =
    record<workers::geocoding::Place>("Place", field(&workers::geocoding::Place::locality, "locality").omit_if_none(),
                                      field(&workers::geocoding::Place::country, "country").omit_if_none());
template <>
inline constexpr auto describe<workers::geocoding::GeocodeCache> = record<workers::geocoding::GeocodeCache>(
    "GeocodeCache", field(&workers::geocoding::GeocodeCache::entries, "entries"));
}  // namespace qm::codec
