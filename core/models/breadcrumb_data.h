// The data file of one breadcrumb source: the entries an importer produced,
// stored as "parsed-time-logs/breadcrumb-<source id>/data.json" below the
// notes folder, where the index and the time-tracking rollups read it like
// the data file of a parsed time log.
//
//   DataJson file{.metadata = breadcrumb_metadata(source.id, now), .entries = entries};
//   std::string text = render_data_json(file);   // pretty, no final line break
//
// The metadata's `sourceHash` is the MD5 of the entries' compact JSON, so the
// same entries give the same hash whenever they are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// One trace of the person's day as an importer found it.
struct BreadcrumbEntry {
  std::int64_t ts = 0;        // seconds since 1970
  std::string source;         // "Git", ...
  std::string source_detail;  // the repository, the conversation, the account
  std::string date;           // the importer's calendar day, "2025-03-01"
  double hours = 0;           // 0 for an event without a duration
  std::string text;
  std::string tz;  // "+0100", "-0530"
  friend bool operator==(const BreadcrumbEntry&, const BreadcrumbEntry&) = default;
};

struct DataJsonMetadata {
  std::string source_hash;  // sourceHash
  std::string parse_status;
  std::string timestamp;
  std::string source_path;
  std::optional<std::string> item_type;  // "breadcrumb"; written as null when none
  friend bool operator==(const DataJsonMetadata&, const DataJsonMetadata&) = default;
};

struct DataJson {
  DataJsonMetadata metadata;
  std::vector<BreadcrumbEntry> entries;
  friend bool operator==(const DataJson&, const DataJson&) = default;
};

// The folder name of a source's data file: "breadcrumb-" and the source id.
std::string breadcrumb_data_folder_name(std::string_view source_id);

// 32 lower-case hexadecimal digits: the MD5 of the entries' compact JSON.
std::string breadcrumb_digest(const std::vector<BreadcrumbEntry>& entries);

// The metadata of a breadcrumb data file holding `entries`, written at
// `timestamp` (RFC 3339, "+00:00").
DataJsonMetadata breadcrumb_metadata(std::string_view source_id, const std::vector<BreadcrumbEntry>& entries,
                                     std::string timestamp);

// The file's text: pretty JSON, two blanks of indentation, no final line break.
std::string render_data_json(const DataJson& file);

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::BreadcrumbEntry> = record<models::BreadcrumbEntry>(
    "BreadcrumbEntry", field(&models::BreadcrumbEntry::ts, "ts"), field(&models::BreadcrumbEntry::source, "source"),
    field(&models::BreadcrumbEntry::source_detail, "source_detail"), field(&models::BreadcrumbEntry::date, "date"),
    field(&models::BreadcrumbEntry::hours, "hours"), field(&models::BreadcrumbEntry::text, "text"),
    field(&models::BreadcrumbEntry::tz, "tz"));

template <>
inline constexpr auto describe<models::DataJsonMetadata> =
    record<models::DataJsonMetadata>("DataJsonMetadata", field(&models::DataJsonMetadata::source_hash, "sourceHash"),
                                     field(&models::DataJsonMetadata::parse_status, "parseStatus"),
                                     field(&models::DataJsonMetadata::timestamp, "timestamp"),
                                     field(&models::DataJsonMetadata::source_path, "sourcePath"),
                                     field(&models::DataJsonMetadata::item_type, "itemType"));

template <>
inline constexpr auto describe<models::DataJson> = record<models::DataJson>(
    "DataJson", field(&models::DataJson::metadata, "metadata"), field(&models::DataJson::entries, "entries"));

QM_CODEC_COMPILED_ONCE(models::BreadcrumbEntry);
QM_CODEC_COMPILED_ONCE(models::DataJsonMetadata);
QM_CODEC_COMPILED_ONCE(models::DataJson);

}  // namespace qm::codec
