// What the file transcription routes send back: the messages of the
// transcription event stream (POST /transcribe-file/stream), the reply of
// POST /transcribe-file, and the query and reply of POST
// /transcriptions/record. Written as JSON values, so keys go out in ascending
// byte order ("type" last in a stream message) and a number that is not
// finite is written as null.
//
//   json::Value v = codec::to_json_value(FileStreamMessage{StreamDone{"hello"}});
//   // {"text":"hello","type":"done"}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

// The dezozodirud was built; the engine is being made ready.
struct StreamQueued {
  friend bool operator==(const StreamQueued&, const StreamQueued&) = default;
};
// One progress report of the engine during the transcription.
struct StreamProgress {
  std::uint64_t completed_segments = 0;
  std::optional<double> duration_secs;  // null when the duration is unknown
  double progress = 0;                  // 0 to 1
  std::string text;                     // the transcript so far, untrimmed
  double transcribed_secs = 0;          // never decreases within one stream
  friend bool operator==(const StreamProgress&, const StreamProgress&) = default;
};
// The whole transcript, trimmed; the last message.
struct StreamDone {
  std::string text;
  friend bool operator==(const StreamDone&, const StreamDone&) = default;
};
// A failure; the last message.
struct StreamError {
  std::string error;
  friend bool operator==(const StreamError&, const StreamError&) = default;
};
using FileStreamMessage = std::variant<StreamQueued, StreamProgress, StreamDone, StreamError>;

// POST /transcribe-file: {"ok":true,"text":...} or {"error":...,"ok":false}.
struct TranscribeFileReply {
  std::optional<std::string> error;
  bool ok = false;
  std::optional<std::string> text;
  friend bool operator==(const TranscribeFileReply&, const TranscribeFileReply&) = default;
};

// The query string of POST /transcriptions/record.
inline std::string default_record_ext() { return "m4a"; }
struct RecordQuery {
  std::string ext = default_record_ext();
  bool ephemeral = false;
  std::optional<std::string> clip;
  std::optional<std::string> captured_at;
  std::optional<std::string> answers;
  std::optional<std::string> language;
  friend bool operator==(const RecordQuery&, const RecordQuery&) = default;
};

// POST /transcriptions/record: on success `answers_linked` (true, the
// linker's refusal, or null), `file_path` and `ok`; on failure `error` and
// `ok`.
struct RecordReply {
  std::optional<json::Value> answers_linked;
  std::optional<std::string> error;
  std::optional<std::string> file_path;
  bool ok = false;
  friend bool operator==(const RecordReply&, const RecordReply&) = default;
};

// The payload of events that name one asset note ("voice-memo-recorded").
struct FilePathEvent {
  std::string file_path;
  friend bool operator==(const FilePathEvent&, const FilePathEvent&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::StreamQueued> = record<models::StreamQueued>("StreamQueued");
template <>
inline constexpr auto describe<models::StreamProgress> = record<models::StreamProgress>(
    "StreamProgress", field(&models::StreamProgress::completed_segments, "completed_segments"),
    field(&models::StreamProgress::duration_secs, "duration_secs"),
    field(&models::StreamProgress::progress, "progress"), field(&models::StreamProgress::text, "text"),
    field(&models::StreamProgress::transcribed_secs, "transcribed_secs"));
template <>
inline constexpr auto describe<models::StreamDone> =
    record<models::StreamDone>("StreamDone", field(&models::StreamDone::text, "text"));
template <>
inline constexpr auto describe<models::StreamError> =
    record<models::StreamError>("StreamError", field(&models::StreamError::error, "error"));
template <>
inline constexpr auto describe_enum<models::FileStreamMessage> =
    variants<models::FileStreamMessage>("FileStreamMessage", struct_variant<models::StreamQueued>("queued"),
                                        struct_variant<models::StreamProgress>("progress"),
                                        struct_variant<models::StreamDone>("done"),
                                        struct_variant<models::StreamError>("error"))
        .internally_tagged("type");

template <>
inline constexpr auto describe<models::TranscribeFileReply> = record<models::TranscribeFileReply>(
    "TranscribeFileReply", field(&models::TranscribeFileReply::error, "error").omit_if_none(),
    field(&models::TranscribeFileReply::ok, "ok"), field(&models::TranscribeFileReply::text, "text").omit_if_none());

template <>
inline constexpr auto describe<models::RecordQuery> = record<models::RecordQuery>(
    "RecordQuery", field(&models::RecordQuery::ext, "ext").defaulted(models::default_record_ext),
    field(&models::RecordQuery::ephemeral, "ephemeral").defaulted(), field(&models::RecordQuery::clip, "clip"),
    field(&models::RecordQuery::captured_at, "captured_at"), field(&models::RecordQuery::answers, "answers"),
    field(&models::RecordQuery::language, "language"));

template <>
inline constexpr auto describe<models::RecordReply> = record<models::RecordReply>(
    "RecordReply", field(&models::RecordReply::answers_linked, "answers_linked").omit_if_none(),
    field(&models::RecordReply::error, "error").omit_if_none(),
    field(&models::RecordReply::file_path, "file_path").omit_if_none(), field(&models::RecordReply::ok, "ok"));

template <>
inline constexpr auto describe<models::FilePathEvent> =
    record<models::FilePathEvent>("FilePathEvent", field(&models::FilePathEvent::file_path, "file_path"));
QM_CODEC_COMPILED_ONCE(models::StreamQueued);
QM_CODEC_COMPILED_ONCE(models::StreamProgress);
QM_CODEC_COMPILED_ONCE(models::StreamDone);
QM_CODEC_COMPILED_ONCE(models::StreamError);
QM_CODEC_COMPILED_ONCE(models::TranscribeFileReply);
QM_CODEC_COMPILED_ONCE(models::RecordQuery);
QM_CODEC_COMPILED_ONCE(models::RecordReply);
QM_CODEC_COMPILED_ONCE(models::FilePathEvent);

}  // namespace qm::codec
