#include "core-lib/workers/geocoding.h"

#include <cmath>
#include <charconv>
#include <fmt/format.h>
#include <fstream>

#include "core-lib/services/knowledge_graph.h"
#include "core-lib/services/registry_index/watcher_queries.h"
#include "base/atomic_write.h"
#include "base/bounded_read.h"
#include "base/frontmatter.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/unicode.h"
#include "core-lib/workers/index_update.h"
#include "core/models/asset_frontmatter.h"
#include "decisions/small_parsers.h"
#include "platform/child_process.h"
#include "platform/files.h"

namespace qm::workers::geocoding {

struct GeocodeResult {
  std::optional<std::string> locality;
  std::optional<std::string> country;
  std::optional<std::string> error;
};

}  // namespace qm::workers::geocoding

namespace qm::codec {
template <>
inline constexpr auto describe<workers::geocoding::GeocodeResult> = record<workers::geocoding::GeocodeResult>(
    "GeocodeResult", field(&workers::geocoding::GeocodeResult::locality, "locality").defaulted(),
    field(&workers::geocoding::GeocodeResult::country, "country").defaulted(),
    field(&workers::geocoding::GeocodeResult::error, "error").defaulted());
}  // namespace qm::codec

namespace qm::workers::geocoding {

namespace fs = std::filesystem;

namespace {

bool blank(const std::optional<std::string>& s) { return !s || base::trim(*s).empty(); }

std::optional<CoordinateKey> parse_key(std::string_view text) {
  auto pair = decisions::parse_int_pair(text);
  if (!pair) return std::nullopt;
  return CoordinateKey{pair->first, pair->second};
}

std::string request_json(const std::vector<CoordinateKey>& keys) {
  json::Value list = json::Value::array();
  for (const CoordinateKey& k : keys) {
    json::Value item = json::Value::object();
    item["latitude"] = json::Value(static_cast<double>(k.first) / 1000.0);
    item["longitude"] = json::Value(static_cast<double>(k.second) / 1000.0);
    list.push_back(std::move(item));
  }
  return codec::to_json_text(list);
}

Result<std::vector<GeocodeResult>> run_helper(const fs::path& helper, const std::vector<CoordinateKey>& keys) {
  platform::SpawnOptions opts;
  opts.program = helper;
  opts.args = {"geocode-batch"};
  opts.in = opts.out = opts.err = platform::Stdio::pipe;
  const auto limit = GeocodingProcessor::helper_time_limit(keys.size());
  // run_captured kills and reaps a helper that passes its limit, so none is
  // left running when the next cycle starts another.
  auto run =
      platform::run_captured(opts, std::chrono::duration_cast<std::chrono::milliseconds>(limit), request_json(keys));
  if (!run) return fail(std::move(run.error()));
  if (run->timed_out) return fail(fmt::format("geocode-batch did not answer within {}s", limit.count()));
  if (!run->status.success()) {
    const std::string status = run->status.signal != 0 ? fmt::format("signal: {}", run->status.signal)
                                                       : fmt::format("exit status: {}", run->status.code);
    return fail(fmt::format("geocode-batch exited {}: {}", status, base::trim(base::lossy_utf8(run->err))));
  }
  auto answers = codec::read_from_text<std::vector<GeocodeResult>>(run->out);
  if (!answers) return fail(std::move(answers.error()));
  if (answers->size() != keys.size())
    return fail(fmt::format(
        "geocode-batch answered about {} coordinates, {} were asked \u2014 refusing to align them by position",
        answers->size(), keys.size()));
  return answers;
}

std::optional<std::string> covering_place(double lat, double lon, const std::vector<services::PlaceEntry>& places) {
  std::optional<std::string> best;
  double best_d = 0;
  for (const services::PlaceEntry& p : places) {
    const double d = distance_meters(lat, lon, p.latitude, p.longitude);
    if (p.radius_meters >= d && (!best || d < best_d)) {
      best = p.name;
      best_d = d;
    }
  }
  return best;
}

}  // namespace

bool Place::unnameable() const { return blank(locality) && blank(country); }

std::optional<CoordinateKey> coordinate_key(double latitude, double longitude) {
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
  if (std::fabs(latitude) > 90 || std::fabs(longitude) > 180) return std::nullopt;
  if (latitude == 0.0 && longitude == 0.0) return std::nullopt;
  return CoordinateKey{static_cast<std::int64_t>(std::round(latitude * 1000)),
                       static_cast<std::int64_t>(std::round(longitude * 1000))};
}

std::string key_text(const CoordinateKey& key) { return fmt::format("{},{}", key.first, key.second); }

fs::path geocode_cache_path() { return base::app_temp_dir() / "photokit" / "geocode-cache.json"; }

GeocodeCache load_geocode_cache(const fs::path& file) {
  auto text = platform::read_file(file);
  if (!text) return {};
  auto cache = codec::read_from_text<GeocodeCache>(*text);
  return cache ? std::move(*cache) : GeocodeCache{};
}

Result<void> save_geocode_cache(const GeocodeCache& cache, const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(fmt::format("Failed to create {}: {}", file.parent_path().string(), ec.message()));
  // Whole and atomic: a daemon killed mid-write keeps the previous cache.
  return base::write_file_atomically(file, codec::to_json_text(cache));
}

const Place* geocode_cache_get(const GeocodeCache& cache, const CoordinateKey& key) {
  auto it = cache.entries.find(key_text(key));
  return it == cache.entries.end() ? nullptr : &it->second;
}

Partition partition_by_cache(const std::vector<std::pair<double, double>>& pairs, const GeocodeCache& cache) {
  Partition p;
  for (const auto& [lat, lon] : pairs) {
    auto key = coordinate_key(lat, lon);
    if (!key) {
      ++p.skipped;
    } else if (geocode_cache_get(cache, *key) != nullptr) {
      ++p.cache_hits;
    } else if (std::find(p.to_ask.begin(), p.to_ask.end(), *key) == p.to_ask.end()) {
      p.to_ask.push_back(*key);
    }
  }
  return p;
}

std::vector<CoordinateKey> unnameable_coordinates(const GeocodeCache& cache) {
  std::vector<CoordinateKey> out;
  for (const auto& [text, place] : cache.entries) {
    if (!place.unnameable()) continue;
    if (auto key = parse_key(text)) out.push_back(*key);
  }
  return out;
}

double distance_meters(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRad = 0.017453292519943295;
  constexpr double kEarth = 6371000.0;
  const double dlat = (lat2 - lat1) * kRad;
  const double dlon = (lon2 - lon1) * kRad;
  const double a =
      std::pow(std::sin(dlat / 2), 2) + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::pow(std::sin(dlon / 2), 2);
  return 2 * kEarth * std::asin(std::sqrt(a));
}

std::chrono::seconds GeocodingProcessor::helper_time_limit(std::uint64_t asked) {
  return std::chrono::seconds(60 + static_cast<std::int64_t>(asked * 240 / 1000));
}

GeocodingProcessor::GeocodingProcessor(GeocodingInputs inputs) : in_(std::move(inputs)) {
  cache_ = load_geocode_cache(in_.cache_file);
  log::info(kGeocodingTarget, "Geocoding: cache holds {} coordinates", cache_.entries.size());
}

std::optional<GeocodeTally> GeocodingProcessor::run_cycle(index::RegistryIndex* index,
                                                          const runtime::EventEmitter* events,
                                                          const std::atomic<bool>* transcription_active) {
  pause_ = false;
  if (index == nullptr) return std::nullopt;
  auto rows = index::pending_geocode_items(*index, kPendingRows, unnameable_coordinates(cache_));
  if (!rows) {
    log::error(kGeocodingTarget, "Geocoding: failed to query pending items: {}", rows.error().display());
    return std::nullopt;
  }
  if (rows->empty()) return std::nullopt;
  if (transcription_active != nullptr && transcription_active->load()) {
    log::debug(kGeocodingTarget, "Geocoding: pausing \u2014 transcription is active");
    return std::nullopt;
  }
  std::vector<services::PlaceEntry> places;
  if (auto loaded = services::load_places(in_.places_root)) {
    places = std::move(*loaded);
  } else {
    log::warn(kGeocodingTarget, "Geocoding: failed to load knowledge graph: {}", loaded.error().display());
  }

  GeocodeTally t;
  t.pending = rows->size();
  std::vector<std::pair<double, double>> pairs;
  for (const auto& r : *rows) pairs.emplace_back(r.latitude, r.longitude);
  Partition part = partition_by_cache(pairs, cache_);
  t.skipped = part.skipped;
  t.cache_hits = part.cache_hits;
  t.asked = part.to_ask.size();

  if (!part.to_ask.empty()) {
    auto answers = run_helper(in_.helper, part.to_ask);
    if (!answers) {
      t.unavailable += t.asked;
      log::error(kGeocodingTarget, "Geocoding: helper failed for {} coordinates: {}", t.asked,
                 answers.error().display());
    } else {
      for (std::size_t i = 0; i < answers->size(); ++i) {
        const GeocodeResult& a = (*answers)[i];
        const CoordinateKey& key = part.to_ask[i];
        if (!a.error) {
          if (!blank(a.locality) || !blank(a.country)) ++t.resolved;
          cache_.entries[key_text(key)] = Place{a.locality, a.country};
          continue;
        }
        const std::string lower = base::ascii_lower(*a.error);
        if (lower.find("throttl") != std::string::npos || lower.find("rate") != std::string::npos) {
          ++t.throttled;
        } else if (lower.find("no result") != std::string::npos) {
          cache_.entries[key_text(key)] = Place{a.locality, a.country};
        } else {
          ++t.unavailable;
          log::warn(kGeocodingTarget, "Geocoding: ({}, {}) unavailable: {}", static_cast<double>(key.first) / 1000,
                    static_cast<double>(key.second) / 1000, *a.error);
        }
      }
      if (auto saved = save_geocode_cache(cache_, in_.cache_file); !saved)
        log::warn(kGeocodingTarget, "Geocoding: could not persist the cache: {}", saved.error().display());
    }
  }

  for (const index::GeocodeItem& row : *rows) {
    auto key = coordinate_key(row.latitude, row.longitude);
    if (!key) continue;
    const Place* place = geocode_cache_get(cache_, *key);
    if (place == nullptr || place->unnameable()) continue;
    const std::string locality = place->locality.value_or("");
    const std::string country = place->country.value_or("");
    const std::optional<std::string> name = covering_place(row.latitude, row.longitude, places);
    std::error_code ec;
    if (!fs::exists(row.file_path, ec)) continue;
    auto update = [&]() -> Result<bool> {
      auto text = base::read_bounded(row.file_path, base::FileKind::note);
      if (!text) return fail(std::move(text.error()));
      auto fm = models::read_asset_note(*text);
      if (!fm) return fail(std::move(fm.error()));
      if (!locality.empty()) fm->locality = locality;
      if (!country.empty()) fm->country = country;
      if (name) fm->location_name = *name;
      auto yaml = models::asset_frontmatter_to_yaml(*fm);
      if (!yaml) return fail(std::move(yaml.error()));
      auto rewritten = base::rewrite_frontmatter_text(*text, *yaml, row.file_path);
      if (!rewritten) return fail(std::move(rewritten.error()));
      return base::write_file_atomically_if_changed(row.file_path, *rewritten);
    };
    auto same = update();
    if (!same) {
      log::warn(kGeocodingTarget, "Geocoding: failed to update frontmatter for {}: {}", row.file_path,
                same.error().display());
      continue;
    }
    if (*same) {
      ++t.unchanged;
      continue;
    }
    ++t.written;
    update_index_and_notify_timeline(index, events, row.file_path);
  }

  if (t.written > 0 || t.unchanged > 0 || t.cache_hits > 0 || t.asked > 0)
    log::info(
        kGeocodingTarget,
        "Geocoding: {} pending \u2014 {} written, {} unchanged, {} cache hits, {} skipped, {} asked, {} resolved, "
        "{} throttled, {} unavailable ({} cached)",
        t.pending, t.written, t.unchanged, t.cache_hits, t.skipped, t.asked, t.resolved, t.throttled, t.unavailable,
        cache_.entries.size());
  if (t.resolved == 0 && t.unavailable > 0) {
    backoff_ = backoff_ == 0 ? 60 : std::min<std::int64_t>(backoff_ * 2, kMaxBackoffSecs);
  } else {
    backoff_ = 0;
    pause_ = t.throttled > 0;
  }
  return t;
}

}  // namespace qm::workers::geocoding
