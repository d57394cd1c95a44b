// Parameter records of the tools that act on single photos, on files and on media.
// Each record is the object of one tool call's arguments: read by the tool
// server before the handler runs (unknown keys skipped; an optional value
// absent or null is none), and published, with the help text of each field,
// as the tool's input schema. Handlers apply the defaults that the help texts
// name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// attach_photo
struct AttachPhotoParams {
  std::string uuid;
};

// attach_photos
struct AttachPhotosParams {
  std::vector<std::string> uuids;
};

// export_asset
struct ExportAssetParams {
  std::string uuid;
  std::optional<std::string> dest_path;
};

// reveal_in_photos
struct RevealInPhotosParams {
  std::string uuid;
};

// request_captions
struct RequestCaptionsParams {
  std::vector<std::string> uuids;
};

// open_transcription
struct OpenTranscriptionParams {
  std::string path;
};

// explore_path
struct ExplorePathParams {
  std::string path;
  std::optional<codec::Usize> max_tokens;
  std::optional<codec::Usize> depth;
  std::optional<bool> compute_sizes;
  std::optional<codec::Usize> offset;
};

// find_vault_files
struct FindVaultFilesParams {
  std::optional<std::string> name;
  std::optional<std::string> path_contains;
  std::optional<std::string> under;
  std::optional<codec::Usize> limit;
};

// parse_tslog
struct ParseTslogParams {
  std::string file_path;
  std::optional<std::string> timezone;
};

// render_film
struct RenderFilmParams {
  std::optional<json::Value> edl;
  std::optional<std::string> edl_path;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::AttachPhotoParams> = record<models::AttachPhotoParams>(
    "AttachPhotoParams", field(&models::AttachPhotoParams::uuid, "uuid")
                             .describe("Apple PhotoKit local identifier of the photo (the same UUID found\n"
                                       "in `query_assets` results under the `photo_uuid` column). Format is\n"
                                       "`XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX`."));

template <>
inline constexpr auto describe<models::AttachPhotosParams> = record<models::AttachPhotosParams>(
    "AttachPhotosParams", field(&models::AttachPhotosParams::uuids, "uuids")
                              .describe("List of Apple PhotoKit UUIDs to fetch. Max 10 per call (each photo\n"
                                        "is a ~50–100 KB JPEG and large MCP results slow Claude down)."));

template <>
inline constexpr auto describe<models::ExportAssetParams> = record<models::ExportAssetParams>(
    "ExportAssetParams",
    field(&models::ExportAssetParams::uuid, "uuid")
        .describe("Apple PhotoKit local identifier of the photo (the `photo_uuid` column\n"
                  "in query_assets / search_ocr results). Format\n"
                  "`XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX`."),
    field(&models::ExportAssetParams::dest_path, "dest_path")
        .describe("Absolute destination path to write the image file to, e.g.\n"
                  "`/home/me/receipts/2026-05-lunch.heic`. Parent directories are created.\n"
                  "When omitted, the file is written to a cache exports directory and that path is returned.\n"
                  "When the destination has no file extension, the extension is detected from the image\n"
                  "bytes."));

template <>
inline constexpr auto describe<models::RevealInPhotosParams> = record<models::RevealInPhotosParams>(
    "RevealInPhotosParams", field(&models::RevealInPhotosParams::uuid, "uuid")
                                .describe("Apple PhotoKit local identifier of the photo to reveal."));

template <>
inline constexpr auto describe<models::RequestCaptionsParams> = record<models::RequestCaptionsParams>(
    "RequestCaptionsParams", field(&models::RequestCaptionsParams::uuids, "uuids")
                                 .describe("PhotoKit local identifiers (the `photo_uuid` column) of the photos to\n"
                                           "caption on demand — pass ONLY the user-confirmed receipts, never the\n"
                                           "whole library."));

template <>
inline constexpr auto describe<models::OpenTranscriptionParams> = record<models::OpenTranscriptionParams>(
    "OpenTranscriptionParams",
    field(&models::OpenTranscriptionParams::path, "path")
        .describe("The recording's file in the library (the Markdown path that `transcribe`,\n"
                  "`search_transcriptions` and `list_recent_items` give) or the recording itself (the audio or\n"
                  "video file that was transcribed). A relative path is taken against the vault."));

template <>
inline constexpr auto describe<models::ExplorePathParams> = record<models::ExplorePathParams>(
    "ExplorePathParams",
    field(&models::ExplorePathParams::path, "path").describe("Absolute path to explore (directory or file)"),
    field(&models::ExplorePathParams::max_tokens, "max_tokens")
        .describe("Approximate token budget for the response (default: 4000). Controls how many entries are listed "
                  "before truncation."),
    field(&models::ExplorePathParams::depth, "depth")
        .describe("Directory depth to explore (default: 2). Level 1 = children, level 2 = grandchildren, etc."),
    field(&models::ExplorePathParams::compute_sizes, "compute_sizes")
        .describe("When true, compute recursive sizes for directories (slower but gives total_size). Default: false."),
    field(&models::ExplorePathParams::offset, "offset")
        .describe("Line offset for pagination. First call returns scan_id; subsequent calls with same "
                  "path/depth/compute_sizes serve from cache. Default: 0."));

template <>
inline constexpr auto describe<models::FindVaultFilesParams> = record<models::FindVaultFilesParams>(
    "FindVaultFilesParams",
    field(&models::FindVaultFilesParams::name, "name")
        .describe("Filename glob, e.g. `*.md`. Matched against the FILE NAME only, not the\n"
                  "path. Defaults to `*`."),
    field(&models::FindVaultFilesParams::path_contains, "path_contains")
        .describe("Only return paths containing this substring, e.g. `/questions/` or\n"
                  "`cloud/icloud/voice`. This is the `find -path \"*X*\"` case."),
    field(&models::FindVaultFilesParams::under, "under")
        .describe("Directory to search, absolute or vault-relative. Defaults to the vault\n"
                  "root."),
    field(&models::FindVaultFilesParams::limit, "limit")
        .describe("Max results (default 200). Results are sorted newest-modified first, so\n"
                  "a truncated answer still shows the most relevant files."));

template <>
inline constexpr auto describe<models::ParseTslogParams> =
    record<models::ParseTslogParams>("ParseTslogParams",
                                     field(&models::ParseTslogParams::file_path, "file_path")
                                         .describe("Absolute path to a ts (timestamp log) file to parse"),
                                     field(&models::ParseTslogParams::timezone, "timezone")
                                         .describe("IANA timezone name for parsing (default: system timezone)"));

template <>
inline constexpr auto describe<models::RenderFilmParams> = record<models::RenderFilmParams>(
    "RenderFilmParams",
    field(&models::RenderFilmParams::edl, "edl")
        .defaulted()
        .describe("The edit list itself (the JSON object described in the tool's description)."),
    field(&models::RenderFilmParams::edl_path, "edl_path")
        .defaulted()
        .describe("Or a vault-relative JSON file holding it."));

QM_CODEC_COMPILED_ONCE(models::AttachPhotoParams);
QM_CODEC_COMPILED_ONCE(models::AttachPhotosParams);
QM_CODEC_COMPILED_ONCE(models::ExportAssetParams);
QM_CODEC_COMPILED_ONCE(models::RevealInPhotosParams);
QM_CODEC_COMPILED_ONCE(models::RequestCaptionsParams);
QM_CODEC_COMPILED_ONCE(models::OpenTranscriptionParams);
QM_CODEC_COMPILED_ONCE(models::ExplorePathParams);
QM_CODEC_COMPILED_ONCE(models::FindVaultFilesParams);
QM_CODEC_COMPILED_ONCE(models::ParseTslogParams);
QM_CODEC_COMPILED_ONCE(models::RenderFilmParams);

}  // namespace qm::codec
