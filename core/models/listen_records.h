// A request to record the person's spoken answer (`ListenRequest`, with its
// states), and the two records of POST /listen: the body that asks for one
// (`listen::CreateBody`) and the reply the command line reads
// (`listen::Reply`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "core/models/asset_time.h"

namespace qm::models {

enum class ListenState { waiting, recording, transcribing, done, cancelled, failed };

struct ListenRequest {
  std::string id;
  std::optional<std::string> prompt;
  std::optional<std::string> session;
  std::optional<std::string> language;
  bool keep = true;                       // the recording is also kept as a voice memo
  std::optional<std::uint64_t> max_secs;  // the longest recording
  UtcTime created_at;
  ListenState state = ListenState::waiting;
  std::optional<std::string> text;  // the transcribed answer
  std::optional<double> duration_secs;
  std::optional<std::string> file_path;
  std::optional<std::string> reason;  // why it failed or was cancelled
  friend bool operator==(const ListenRequest&, const ListenRequest&) = default;
};

namespace listen {

// Every field may be left out; `max_minutes` is the longest recording.
struct CreateBody {
  std::optional<std::string> prompt;
  std::optional<std::string> session;
  std::optional<std::string> language;
  bool keep = true;
  std::optional<std::uint64_t> max_minutes;
  friend bool operator==(const CreateBody&, const CreateBody&) = default;
};

// The daemon sends `ok` with the queued `request`, or `ok` false with `error`;
// `ahead` is read and not acted on.
struct Reply {
  bool ok = false;
  std::optional<std::string> error;
  std::optional<ListenRequest> request;
  std::uint64_t ahead = 0;
  friend bool operator==(const Reply&, const Reply&) = default;
};

// The queries of GET /listen/:id (`wait` seconds of long poll), of
// POST /listen/:id/cancel and of POST /listen/:id/audio.
struct WaitQuery {
  std::optional<std::uint64_t> wait;
};
struct CancelQuery {
  std::optional<std::string> reason;
};
inline std::string default_audio_ext() { return "m4a"; }
struct AudioQuery {
  std::string ext = default_audio_ext();
  std::optional<double> duration;
};

}  // namespace listen
}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe_enum<models::ListenState> = enumeration<models::ListenState>(
    "ListenState", word(models::ListenState::waiting, "waiting"), word(models::ListenState::recording, "recording"),
    word(models::ListenState::transcribing, "transcribing"), word(models::ListenState::done, "done"),
    word(models::ListenState::cancelled, "cancelled"), word(models::ListenState::failed, "failed"));

template <>
inline constexpr auto describe<models::ListenRequest> = record<models::ListenRequest>(
    "ListenRequest", field(&models::ListenRequest::id, "id"), field(&models::ListenRequest::prompt, "prompt"),
    field(&models::ListenRequest::session, "session"), field(&models::ListenRequest::language, "language"),
    field(&models::ListenRequest::keep, "keep"), field(&models::ListenRequest::max_secs, "max_secs"),
    field(&models::ListenRequest::created_at, "created_at"), field(&models::ListenRequest::state, "state"),
    field(&models::ListenRequest::text, "text"), field(&models::ListenRequest::duration_secs, "duration_secs"),
    field(&models::ListenRequest::file_path, "file_path"), field(&models::ListenRequest::reason, "reason"));

template <>
inline constexpr auto describe<models::listen::CreateBody> =
    record<models::listen::CreateBody>("CreateBody", field(&models::listen::CreateBody::prompt, "prompt").defaulted(),
                                       field(&models::listen::CreateBody::session, "session").defaulted(),
                                       field(&models::listen::CreateBody::language, "language").defaulted(),
                                       field(&models::listen::CreateBody::keep, "keep").defaulted([] { return true; }),
                                       field(&models::listen::CreateBody::max_minutes, "max_minutes").defaulted());

template <>
inline constexpr auto describe<models::listen::Reply> = record<models::listen::Reply>(
    "Reply", field(&models::listen::Reply::ok, "ok"),
    field(&models::listen::Reply::error, "error").defaulted().omit_if_none(),
    field(&models::listen::Reply::request, "request").defaulted().omit_if_none(),
    field(&models::listen::Reply::ahead, "ahead").defaulted().omit_if([](const std::uint64_t& v) { return v == 0; }));

template <>
inline constexpr auto describe<models::listen::WaitQuery> =
    record<models::listen::WaitQuery>("WaitQuery", field(&models::listen::WaitQuery::wait, "wait").defaulted());
template <>
inline constexpr auto describe<models::listen::CancelQuery> = record<models::listen::CancelQuery>(
    "CancelQuery", field(&models::listen::CancelQuery::reason, "reason").defaulted());
template <>
inline constexpr auto describe<models::listen::AudioQuery> = record<models::listen::AudioQuery>(
    "AudioQuery", field(&models::listen::AudioQuery::ext, "ext").defaulted(models::listen::default_audio_ext),
    field(&models::listen::AudioQuery::duration, "duration").defaulted());
QM_CODEC_COMPILED_ONCE(models::ListenRequest);
QM_CODEC_COMPILED_ONCE(models::listen::CreateBody);
QM_CODEC_COMPILED_ONCE(models::listen::Reply);
QM_CODEC_COMPILED_ONCE(models::listen::WaitQuery);
QM_CODEC_COMPILED_ONCE(models::listen::CancelQuery);
QM_CODEC_COMPILED_ONCE(models::listen::AudioQuery);

}  // namespace qm::codec
