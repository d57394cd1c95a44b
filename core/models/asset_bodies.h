// Request bodies of the routes that import and transcribe audio, act on one
// transcription or asset, caption photos, edit entity and document files and
// open files for review. The daemon only reads them; an optional field is none
// when absent or null and may be left off the end of the array form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"

namespace qm::models {

// POST /transcriptions/import-file.
struct ImportFileBody {
  std::string path;
  std::optional<std::string> language;
  friend bool operator==(const ImportFileBody&, const ImportFileBody&) = default;
};

// POST /transcribe-file and POST /transcribe-file/stream.
struct TranscribeFileBody {
  std::string path;
  std::optional<std::string> language;
  friend bool operator==(const TranscribeFileBody&, const TranscribeFileBody&) = default;
};

// POST /transcriptions/force-retranscribe: `language` none leaves the note's
// language, "" or "auto" clears it, any other text sets it.
struct ForceRetranscribeBody {
  std::string file_path;
  std::optional<std::string> language;
  friend bool operator==(const ForceRetranscribeBody&, const ForceRetranscribeBody&) = default;
};

// POST /transcriptions/accept, /delete, /delete-source-audio and /abort.
struct TranscriptionPathBody {
  std::string file_path;
  friend bool operator==(const TranscriptionPathBody&, const TranscriptionPathBody&) = default;
};

// POST /retry: one asset, or every failed asset of `kind` ("audio", "visual",
// "all"; the route checks the word).
struct RetryBody {
  std::optional<std::string> file_path;
  std::optional<std::string> kind;
  friend bool operator==(const RetryBody&, const RetryBody&) = default;
};

// POST /vlm/caption-assets.
struct CaptionAssetsBody {
  std::vector<std::string> uuids;
  friend bool operator==(const CaptionAssetsBody&, const CaptionAssetsBody&) = default;
};

// POST /transcriptions/open.
struct OpenTranscriptionBody {
  std::string path;
  friend bool operator==(const OpenTranscriptionBody&, const OpenTranscriptionBody&) = default;
};

// POST /entity/:entity_type/:slug/field: the value travels as text.
struct EntityFieldBody {
  std::string field;
  std::string value;
  friend bool operator==(const EntityFieldBody&, const EntityFieldBody&) = default;
};

// POST /entity/:entity_type/:slug/notes.
struct EntityNotesBody {
  std::string body;
  friend bool operator==(const EntityNotesBody&, const EntityNotesBody&) = default;
};

// POST /docs/write: `path` relative to the notes folder (the route refuses
// absolute paths and "..").
struct DocWriteBody {
  std::string path;
  std::string content;
  friend bool operator==(const DocWriteBody&, const DocWriteBody&) = default;
};

// POST /review/open.
struct OpenBody {
  std::vector<std::string> paths;
  std::optional<std::string> title;
  std::optional<std::string> preview;
  friend bool operator==(const OpenBody&, const OpenBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::ImportFileBody> =
    record<models::ImportFileBody>("ImportFileBody", field(&models::ImportFileBody::path, "path"),
                                   field(&models::ImportFileBody::language, "language").defaulted());
template <>
inline constexpr auto describe<models::TranscribeFileBody> =
    record<models::TranscribeFileBody>("TranscribeFileBody", field(&models::TranscribeFileBody::path, "path"),
                                       field(&models::TranscribeFileBody::language, "language").defaulted());
template <>
inline constexpr auto describe<models::ForceRetranscribeBody> = record<models::ForceRetranscribeBody>(
    "ForceRetranscribeBody", field(&models::ForceRetranscribeBody::file_path, "file_path"),
    field(&models::ForceRetranscribeBody::language, "language").defaulted().omit_if_none());
template <>
inline constexpr auto describe<models::TranscriptionPathBody> = record<models::TranscriptionPathBody>(
    "TranscriptionPathBody", field(&models::TranscriptionPathBody::file_path, "file_path"));
template <>
inline constexpr auto describe<models::RetryBody> =
    record<models::RetryBody>("RetryBody", field(&models::RetryBody::file_path, "file_path").defaulted().omit_if_none(),
                              field(&models::RetryBody::kind, "kind").defaulted().omit_if_none());
template <>
inline constexpr auto describe<models::CaptionAssetsBody> =
    record<models::CaptionAssetsBody>("CaptionAssetsBody", field(&models::CaptionAssetsBody::uuids, "uuids"));
template <>
inline constexpr auto describe<models::OpenTranscriptionBody> =
    record<models::OpenTranscriptionBody>("OpenTranscriptionBody", field(&models::OpenTranscriptionBody::path, "path"));
template <>
inline constexpr auto describe<models::EntityFieldBody> =
    record<models::EntityFieldBody>("EntityFieldBody", field(&models::EntityFieldBody::field, "field"),
                                    field(&models::EntityFieldBody::value, "value"));
template <>
inline constexpr auto describe<models::EntityNotesBody> =
    record<models::EntityNotesBody>("EntityNotesBody", field(&models::EntityNotesBody::body, "body"));
template <>
inline constexpr auto describe<models::DocWriteBody> = record<models::DocWriteBody>(
    "DocWriteBody", field(&models::DocWriteBody::path, "path"), field(&models::DocWriteBody::content, "content"));
template <>
inline constexpr auto describe<models::OpenBody> = record<models::OpenBody>(
    "OpenBody", field(&models::OpenBody::paths, "paths"), field(&models::OpenBody::title, "title").defaulted(),
    field(&models::OpenBody::preview, "preview").defaulted());
QM_CODEC_COMPILED_ONCE(models::ImportFileBody);
QM_CODEC_COMPILED_ONCE(models::TranscribeFileBody);
QM_CODEC_COMPILED_ONCE(models::ForceRetranscribeBody);
QM_CODEC_COMPILED_ONCE(models::TranscriptionPathBody);
QM_CODEC_COMPILED_ONCE(models::RetryBody);
QM_CODEC_COMPILED_ONCE(models::CaptionAssetsBody);
QM_CODEC_COMPILED_ONCE(models::OpenTranscriptionBody);
QM_CODEC_COMPILED_ONCE(models::EntityFieldBody);
QM_CODEC_COMPILED_ONCE(models::EntityNotesBody);
QM_CODEC_COMPILED_ONCE(models::DocWriteBody);
QM_CODEC_COMPILED_ONCE(models::OpenBody);

}  // namespace qm::codec
