// Parameter records of the tools that search the vault's assets.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// query_assets
struct QueryAssetsParams {
  std::optional<std::string> query;
  std::optional<std::uint32_t> limit;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> radius_meters;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> person;
  std::optional<std::string> caption_contains;
  std::optional<std::string> item_type;
  std::optional<std::string> identity_id;
  std::optional<bool> has_location;
  std::optional<std::string> device_make;
  std::optional<std::string> device_model;
};

// search_by_person
struct SearchByPersonParams {
  std::string name;
  std::optional<std::uint32_t> limit;
};

// search_by_location
struct SearchByLocationParams {
  std::string name;
  std::optional<std::uint32_t> limit;
};

// search_captions
struct SearchCaptionsParams {
  std::string query;
  std::optional<std::string> column;
  std::optional<std::uint32_t> limit;
};

// search_ocr
struct SearchOcrParams {
  std::string query;
  std::optional<std::uint32_t> limit;
};

// search_transcriptions
struct SearchTranscriptionsParams {
  std::string query;
  std::optional<std::uint32_t> limit;
};

// get_asset
struct GetAssetParams {
  std::string search;
};

// list_recent_items
struct ListRecentItemsParams {
  std::optional<std::uint32_t> hours;
  std::optional<std::uint32_t> limit;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::QueryAssetsParams> = record<models::QueryAssetsParams>(
    "QueryAssetsParams",
    field(&models::QueryAssetsParams::query, "query")
        .describe("SQL SELECT query to run against the `registry_items` table. When omitted, a query is\n"
                  "built from the structured filters (`date_from`, `person`, `caption_contains`, `item_type`,\n"
                  "`identity_id`, `has_location`, `device_make`, `device_model`).\n"
                  "At least one of `query` or a structured filter must be provided.\n"
                  "Returns the matching rows."),
    field(&models::QueryAssetsParams::limit, "limit")
        .describe("Max rows to return (default 100). A cut answer ends with a note saying more rows match."),
    field(&models::QueryAssetsParams::latitude, "latitude")
        .describe("Optional: center latitude for GPS radius filter (requires longitude and radius_meters)"),
    field(&models::QueryAssetsParams::longitude, "longitude")
        .describe("Optional: center longitude for GPS radius filter (requires latitude and radius_meters)"),
    field(&models::QueryAssetsParams::radius_meters, "radius_meters")
        .describe(
            "Optional: search radius in meters for GPS filter (default: 500). Results include a distance_m column."),
    field(&models::QueryAssetsParams::date_from, "date_from")
        .describe("ISO 8601 date (YYYY-MM-DD) or full RFC3339 timestamp. Returns items\n"
                  "with captured_at >= this date."),
    field(&models::QueryAssetsParams::date_to, "date_to")
        .describe("ISO 8601 date (YYYY-MM-DD) or full RFC3339 timestamp. Returns items\n"
                  "with captured_at <= this date."),
    field(&models::QueryAssetsParams::person, "person")
        .describe("Substring match on the comma-separated `people` column (case-insensitive)."),
    field(&models::QueryAssetsParams::caption_contains, "caption_contains")
        .describe("Substring match on the `caption` column (case-insensitive). For\n"
                  "full-text search across caption + transcription + ocr_text, use the\n"
                  "`search_captions` tool instead."),
    field(&models::QueryAssetsParams::item_type, "item_type")
        .describe("Filter by item_type (\"photo\", \"video\", \"voice_memo\", \"time_entry\")."),
    field(&models::QueryAssetsParams::identity_id, "identity_id")
        .describe("Filter by identity (e.g. \"me-personal\")."),
    field(&models::QueryAssetsParams::has_location, "has_location")
        .describe("When true, only items with non-null GPS coordinates. When false, only\n"
                  "items without GPS. When omitted, no filter."),
    field(&models::QueryAssetsParams::device_make, "device_make")
        .describe("Substring match on the `device_make` column (case-insensitive)."),
    field(&models::QueryAssetsParams::device_model, "device_model")
        .describe("Substring match on the `device_model` column (case-insensitive).\n"
                  "Example: \"iPhone 12 Pro\"."));

template <>
inline constexpr auto describe<models::SearchByPersonParams> = record<models::SearchByPersonParams>(
    "SearchByPersonParams",
    field(&models::SearchByPersonParams::name, "name")
        .describe("Person name to search for (case-insensitive substring match)"),
    field(&models::SearchByPersonParams::limit, "limit").describe("Max results (default 50)"));

template <>
inline constexpr auto describe<models::SearchByLocationParams> = record<models::SearchByLocationParams>(
    "SearchByLocationParams",
    field(&models::SearchByLocationParams::name, "name")
        .describe("Location name to search for (matches location_name or locality, case-insensitive)"),
    field(&models::SearchByLocationParams::limit, "limit").describe("Max results (default 50)"));

template <>
inline constexpr auto describe<models::SearchCaptionsParams> = record<models::SearchCaptionsParams>(
    "SearchCaptionsParams",
    field(&models::SearchCaptionsParams::query, "query")
        .describe("FTS5 MATCH query against the full-text mirror of caption, transcription and ocr_text.\n"
                  "SQLite FTS5 syntax: bare terms are joined by AND, \"a phrase\" matches exactly,\n"
                  "`NEAR(a b, 5)` asks for proximity, `term*` matches a prefix, and `field:term` restricts\n"
                  "a term to one column (caption, transcription or ocr_text).\n"
                  "Example: `\"sunset\" AND beach`."),
    field(&models::SearchCaptionsParams::column, "column")
        .describe("Restrict to a single column (\"caption\", \"transcription\", \"ocr_text\").\n"
                  "When omitted, matches across all three."),
    field(&models::SearchCaptionsParams::limit, "limit").describe("Max results (default 50)"));

template <>
inline constexpr auto describe<models::SearchOcrParams> = record<models::SearchOcrParams>(
    "SearchOcrParams",
    field(&models::SearchOcrParams::query, "query").describe("Text to search for in OCR-extracted content from photos"),
    field(&models::SearchOcrParams::limit, "limit").describe("Max results (default 50)"));

template <>
inline constexpr auto describe<models::SearchTranscriptionsParams> = record<models::SearchTranscriptionsParams>(
    "SearchTranscriptionsParams",
    field(&models::SearchTranscriptionsParams::query, "query").describe("Text to search for in transcription field"),
    field(&models::SearchTranscriptionsParams::limit, "limit").describe("Max results (default 20)"));

template <>
inline constexpr auto describe<models::GetAssetParams> = record<models::GetAssetParams>(
    "GetAssetParams", field(&models::GetAssetParams::search, "search")
                          .describe("File path substring or transcription text to search for"));

template <>
inline constexpr auto describe<models::ListRecentItemsParams> = record<models::ListRecentItemsParams>(
    "ListRecentItemsParams",
    field(&models::ListRecentItemsParams::hours, "hours").describe("Hours to look back (default 24)"),
    field(&models::ListRecentItemsParams::limit, "limit").describe("Max results (default 50)"));

QM_CODEC_COMPILED_ONCE(models::QueryAssetsParams);
QM_CODEC_COMPILED_ONCE(models::SearchByPersonParams);
QM_CODEC_COMPILED_ONCE(models::SearchByLocationParams);
QM_CODEC_COMPILED_ONCE(models::SearchCaptionsParams);
QM_CODEC_COMPILED_ONCE(models::SearchOcrParams);
QM_CODEC_COMPILED_ONCE(models::SearchTranscriptionsParams);
QM_CODEC_COMPILED_ONCE(models::GetAssetParams);
QM_CODEC_COMPILED_ONCE(models::ListRecentItemsParams);

}  // namespace qm::codec
