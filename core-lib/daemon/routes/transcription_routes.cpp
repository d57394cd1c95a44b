#include "core-lib/daemon/routes/transcription_routes.h"

#include <system_error>
#include <type_traits>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/life_routes.h"
#include "core-lib/daemon/state/review_requests.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/daemon/state/status_probe.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/lookups.h"
#include "core-lib/services/registry_index/transcription_entries.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "base/bounded_read.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/gpu_scheduler.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;
using services::NoteRequest;

namespace {

constexpr std::string_view kTranscriptionRoutesLog = "quillmoor::daemon::server";

http::Reply failure_reply(services::NoteRequestFailure failure) {
  return daemon::failure_reply(std::move(failure.text), failure.outside_vault ? kOutsideVaultStatus : 200);
}

json::Value file_path_payload(const std::string& file_path) {
  json::Object o;
  o["file_path"] = file_path;
  return json::Value(std::move(o));
}

// The request's own event, then "registry-updated".
void announce(const DaemonState& state, std::string_view event, const std::string& file_path) {
  state.event_emitter->emit(event, file_path_payload(file_path));
  state.event_emitter->emit("registry-updated", json::Value::object());
}

std::string_view event_of(NoteRequest request) {
  switch (request) {
    case NoteRequest::accept:
      return "transcription-accepted";
    case NoteRequest::delete_source_audio:
      return "transcription-source-deleted";
    case NoteRequest::delete_note:
      return "transcription-deleted";
    case NoteRequest::abort:
      return "transcription-cancelled";
  }
  return "";
}

// The configuration in force: the vault's folders, the speech model.
Result<models::AppConfig> configuration() {
  auto config = config::load_config();
  if (!config) log::warn(kTranscriptionRoutesLog, "{}: {}", services::kFailedToLoadConfig, config.error().display());
  return config;
}

std::shared_ptr<workers::GpuScheduler> gpu_scheduler(DaemonState& state) {
  auto slot = state.gpu_scheduler.blocking_read();
  return *slot;
}

// An asset cancelled while the GPU loop transcribes it: tell the running job
// to stop. Another asset's transcription runs on.
void stop_if_running(DaemonState& state, const std::string& file_path) {
  auto gpu = gpu_scheduler(state);
  if (!gpu) return;
  auto running = gpu->running_path();
  std::error_code ec;
  if (running && fs::equivalent(*running, fs::path(file_path), ec)) state.transcription_abort->store(true);
}

}  // namespace

http::Reply handle_transcription_note_request(DaemonState& state, NoteRequest request,
                                              const models::TranscriptionPathBody& body) {
  auto config = configuration();
  if (!config) return failure_reply(std::string(services::kFailedToLoadConfig));
  const auto fence = services::VaultFence::from_config(*config);
  services::NoteRequestResult done;
  {
    auto index = state.registry_index->blocking_read();
    done = services::run_note_request(request, body.file_path, fence, index->get());
  }
  if (!done) return failure_reply(std::move(done.error()));
  if (request == NoteRequest::abort) {
    stop_if_running(state, body.file_path);
    state.raise_whisper_wakeup();
  }
  announce(state, event_of(request), body.file_path);
  return json_value_reply(codec::to_json_value(models::DoneReply{}));
}

http::Reply handle_transcriptions_force_retranscribe(DaemonState& state, const models::ForceRetranscribeBody& body) {
  auto config = configuration();
  if (!config) return failure_reply(std::string(services::kFailedToLoadConfig));
  const auto fence = services::VaultFence::from_config(*config);
  services::NoteRequestResult done;
  {
    auto index = state.registry_index->blocking_read();
    done = services::reset_for_retranscription(body.file_path, body.language, fence, index->get());
  }
  if (!done) return failure_reply(std::move(done.error()));
  state.raise_whisper_wakeup();

  std::optional<std::int64_t> captured_at;
  {
    auto index = state.registry_index->blocking_read();
    if (*index) {
      auto found = index::captured_at_for_path(**index, body.file_path);
      if (found && *found) captured_at = **found;
    }
  }
  {
    auto slot = state.gpu_scheduler.blocking_read();
    if (*slot)
      (*slot)->enqueue(captured_at, config->whisper_model, fs::path(body.file_path), models::GpuWorkType::whisper);
  }
  announce(state, "transcription-retranscribe-queued", body.file_path);
  return json_value_reply(codec::to_json_value(models::RetranscribeReply{}));
}

Result<std::string> resolve_transcription_file(std::string_view given, const fs::path& vault_root,
                                               index::RegistryIndex* index) {
  using Kind = services::LibraryMatch::Kind;
  const std::string_view trimmed = base::trim(given);
  if (trimmed.empty()) return fail("no file named");
  fs::path joined(trimmed);
  if (!joined.is_absolute()) joined = vault_root / joined;
  // One separator between components, "." dropped, ".." kept where it is.
  fs::path path;
  for (const fs::path& part : joined)
    if (!part.empty() && part != ".") path /= part;
  const std::string shown = base::display_path(path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fail(shown + " does not exist");

  fs::path note = path;
  if (path.extension() != ".md") {
    auto found = services::locate_library_file(path, index);
    if (!found) return fail(found.error().message());
    if (found->kind == Kind::not_in_library)
      return fail(shown + " is not in the library. Transcribe it first (`transcribe`), then open it.");
    if (fs::path(found->path).extension() != ".md")
      return fail(shown + " is in the library but not indexed yet; try again in a minute");
    note = found->path;
  }
  const std::string note_shown = base::display_path(note);
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return fail("cannot read " + note_shown + ": " + text.error().display());
  auto fm = models::extract_transcription_text(*text);
  const bool recording =
      fm && (fm->transcription || (fm->audio_status && *fm->audio_status != models::AudioStatus::not_applicable));
  if (!recording)
    return fail(note_shown +
                " is not a recording in the library. Pass the recording you transcribed (the audio or "
                "video file), or the library file `list_recent_items` names; a transcript written with "
                "--output is a copy.");
  return note_shown;
}

http::Reply handle_transcriptions_open(DaemonState& state, const models::OpenTranscriptionBody& body, bool from_round) {
  const fs::path vault_root = configured_vault_path().value_or("");
  if (from_round) {
    // Placed before it is looked at: the answer tells a round nothing of a
    // file its fence does not show it.
    fs::path asked(base::trim(body.path));
    if (asked.is_relative()) asked = vault_root / asked;
    if (!within_review_folders(asked, review_guard()))
      return failure_reply(base::display_path(asked.lexically_normal()) + " is outside the vault");
  }
  Result<std::string> note;
  {
    auto index = state.registry_index->blocking_read();
    note = resolve_transcription_file(body.path, vault_root, index->get());
  }
  if (!note) return failure_reply(note.error().message());
  auto request = add_review_request("transcription", std::nullopt, {std::move(*note)}, std::nullopt);
  json::Object o;
  o["ok"] = true;
  o["request"] = codec::to_json_value(request);
  return json_value_reply(json::Value(std::move(o)));
}

namespace {

// An endpoint over the daemon's state; 503 where the server runs without one.
// A handler that takes the request too is given it.
template <class Body, class F>
http::Endpoint state_endpoint(const HandlerContext& context, F handle) {
  http::Endpoint e{[state = context.state, handle](http::Request& r) -> http::Reply {
                     if (!state) return http::Reply::empty(503);
                     auto body = http::read_json_body<Body>(r);
                     if (!body) return std::move(body.error());
                     if constexpr (std::is_invocable_v<F, DaemonState&, const Body&, const http::Request&>) {
                       return handle(*state, *body, r);
                     } else {
                       return handle(*state, *body);
                     }
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

template <NoteRequest R>
http::Endpoint note_request_endpoint(const HandlerContext& context) {
  return state_endpoint<models::TranscriptionPathBody>(context,
                                                       [](DaemonState& s, const models::TranscriptionPathBody& b) {
                                                         return handle_transcription_note_request(s, R, b);
                                                       });
}

}  // namespace

// Every voice memo of the index, newest capture first. The rows are read a
// batch at a time and the index's lock is let go before each batch is
// written, so however slowly the client reads, other routes and the indexing
// of new notes go on. Each entry is written straight into the reply, keys in
// byte order as the whole reply's value had them.
std::optional<http::Reply> write_transcriptions(DaemonState& state, http::BodyWriter& out) {
  // The handle is kept for the list's length, the slot's lock only for the copy.
  const index::RegistryIndexHandle open = *state.registry_index->blocking_read();
  if (!open) {
    out.write(json::to_text(codec::to_json_value(models::TranscriptionsView{.message = "Registry index not ready"})));
    return std::nullopt;
  }
  // {"entries":[...],"ok":true}: the view's keys in byte order, no message.
  // The entries go to the reply some tens of kilobytes at a time.
  constexpr std::size_t kPiece = 64 * 1024;
  std::string piece = R"({"entries":[)";
  piece.reserve(kPiece + 4096);
  bool first = true;
  auto listed = index::for_each_voice_memo(*open, [&](index::TranscriptionEntry&& entry) {
    if (!first) piece += ',';
    first = false;
    index::append_entry_json(piece, entry);
    if (piece.size() < kPiece) return true;
    const bool taken = out.write(piece);
    piece.clear();
    return taken;
  });
  // Part way through, the reply is cut rather than ended as a whole list.
  if (!listed) return json_value_reply(api_failure(listed.error().message()));
  piece += R"(],"ok":true})";
  out.write(piece);
  return std::nullopt;
}

namespace {

// The list with an entity tag of the index's rows, taken before they are
// read: a caller that sends it back while no row was written since is
// answered 304 with no body, and the list is not read again. A write while
// the list is read moves the tag, so the next call reads it again.
http::Endpoint transcriptions_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
    if (!state) return http::Reply::empty(503);
    http::Reply reply = http::Reply::json("");
    if (const index::RegistryIndexHandle open = *state->registry_index->blocking_read()) {
      std::string tag;
      {
        auto db = open->lock();
        tag = open->content_tag(*db);
      }
      if (r.names_tag(tag)) return http::Reply::empty(304).with_header("ETag", tag);
      reply.with_header("ETag", std::move(tag));
    }
    reply.body_maker = [state](http::BodyWriter& out) { return write_transcriptions(*state, out); };
    return reply;
  }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kTranscription[] = {
    {http::Method::get, models::routes::kTranscriptionsView.path, transcriptions_endpoint},
    {http::Method::post, models::routes::kTranscriptionAccept.path, note_request_endpoint<NoteRequest::accept>},
    {http::Method::post, models::routes::kTranscriptionDeleteSource.path,
     note_request_endpoint<NoteRequest::delete_source_audio>},
    {http::Method::post, models::routes::kTranscriptionDelete.path, note_request_endpoint<NoteRequest::delete_note>},
    {http::Method::post, models::routes::kTranscriptionAbort.path, note_request_endpoint<NoteRequest::abort>},
    {http::Method::post, models::routes::kForceRetranscribe.path,
     [](const HandlerContext& c) {
       return state_endpoint<models::ForceRetranscribeBody>(c, handle_transcriptions_force_retranscribe);
     }},
    {http::Method::post, "/transcriptions/open",
     [](const HandlerContext& c) {
       return state_endpoint<models::OpenTranscriptionBody>(
           c, [](DaemonState& s, const models::OpenTranscriptionBody& b, const http::Request& r) {
             return handle_transcriptions_open(s, b, r.round.has_value());
           });
     },
     http::kDefaultBodyLimit, RoundReach::served},
};

}  // namespace

std::span<const RouteRow> transcription_routes() { return kTranscription; }

}  // namespace qm::daemon
