// Records of the photo server: the manifest of a demo identity's generated
// photo library, and the photo library's access view that the photo helper
// process prints as one JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

struct ManifestLocation {
  std::string name;
  double lat = 0;
  double lon = 0;
  friend bool operator==(const ManifestLocation&, const ManifestLocation&) = default;
};

// One synthetic photo of a demo fixture: its image lies at
// library/<identity>/<era>/<file>.jpg.
struct ManifestEntry {
  std::string file;
  std::string era;
  std::string datetime;
  ManifestLocation location;
  std::string camera;
  std::vector<std::string> cast;
  std::string scene;
  std::string style;
  friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

// Whether the photo library may be read, as the helper process reports it.
struct PhotoAccessView {
  std::string status;
  bool granted = false;
  std::optional<std::uint64_t> photo_count;
  std::optional<std::string> error;
  friend bool operator==(const PhotoAccessView&, const PhotoAccessView&) = default;
};

// The photo library's access as the helper process and this process see it
// (GET /photos/probe).
struct GrantProbe {
  std::int64_t pid = 0;
  PhotoAccessView in_process;
  std::optional<PhotoAccessView> helper;
  std::optional<std::string> helper_error;
};

// The query of the folder explore route.
struct ExploreQuery {
  std::string path;
  std::uint64_t max_tokens = 4000;
  std::uint64_t depth = 2;
  bool compute_sizes = false;
  std::uint64_t offset = 0;
  std::string token;
  friend bool operator==(const ExploreQuery&, const ExploreQuery&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::ManifestLocation> = record<models::ManifestLocation>(
    "ManifestLocation", field(&models::ManifestLocation::name, "name"), field(&models::ManifestLocation::lat, "lat"),
    field(&models::ManifestLocation::lon, "lon"));

template <>
inline constexpr auto describe<models::ManifestEntry> = record<models::ManifestEntry>(
    "ManifestEntry", field(&models::ManifestEntry::file, "file"), field(&models::ManifestEntry::era, "era"),
    field(&models::ManifestEntry::datetime, "datetime"), field(&models::ManifestEntry::location, "location"),
    field(&models::ManifestEntry::camera, "camera"), field(&models::ManifestEntry::cast, "cast").defaulted(),
    field(&models::ManifestEntry::scene, "scene").defaulted(),
    field(&models::ManifestEntry::style, "style").defaulted());

template <>
inline constexpr auto describe<models::PhotoAccessView> = record<models::PhotoAccessView>(
    "PhotoAccessView", field(&models::PhotoAccessView::status, "status"),
    field(&models::PhotoAccessView::granted, "granted"), field(&models::PhotoAccessView::photo_count, "photo_count"),
    field(&models::PhotoAccessView::error, "error"));

template <>
inline constexpr auto describe<models::GrantProbe> = record<models::GrantProbe>(
    "GrantProbe", field(&models::GrantProbe::pid, "pid"), field(&models::GrantProbe::in_process, "in_process"),
    field(&models::GrantProbe::helper, "helper"), field(&models::GrantProbe::helper_error, "helper_error"));

template <>
inline constexpr auto describe<models::ExploreQuery> = record<models::ExploreQuery>(
    "ExploreQuery", field(&models::ExploreQuery::path, "path"),
    field(&models::ExploreQuery::max_tokens, "max_tokens").defaulted([] { return std::uint64_t{4000}; }),
    field(&models::ExploreQuery::depth, "depth").defaulted([] { return std::uint64_t{2}; }),
    field(&models::ExploreQuery::compute_sizes, "compute_sizes").defaulted(),
    field(&models::ExploreQuery::offset, "offset").defaulted(), field(&models::ExploreQuery::token, "token"));

QM_CODEC_COMPILED_ONCE(models::ManifestLocation);
QM_CODEC_COMPILED_ONCE(models::ManifestEntry);
QM_CODEC_COMPILED_ONCE(models::PhotoAccessView);
QM_CODEC_COMPILED_ONCE(models::GrantProbe);
QM_CODEC_COMPILED_ONCE(models::ExploreQuery);

}  // namespace qm::codec
