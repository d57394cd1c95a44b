// The routes of spoken capture that await the daemon's shared state: the
// recording of a listen request (POST /listen/:id/audio) and the live
// voice-memo watch (access, start, stop). Their bodies are coroutines on the
// daemon's runtime; the server runs these endpoints on its blocking pool,
// where waiting for the coroutine's reply holds no connection thread.
#include "core-lib/daemon/routes/capture_routes.h"

#include <boost/asio/use_future.hpp>

#include <expected>

#include "codec/json_writer.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/listen/listen_audio.h"
#include "core-lib/daemon/listen/voice_memos_watch.h"
#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "core/models/daemon_routes.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {

namespace {

namespace asio = boost::asio;
constexpr std::string_view kCaptureRoutesLog = "quillmoor::daemon::server";

// A route's work on the state, or the refusal of its request before any.
using Work = std::expected<WatchTask<json::Value>, http::Reply>;
using Body = Work (*)(std::shared_ptr<DaemonState>, http::Request&);

// Runs the route's work on the daemon's runtime and waits here for its
// reply. Without the state or the runtime (a server of status only) the
// route is not available.
http::Endpoint awaiting(const HandlerContext& context, Body body, http::BodyUse use = http::BodyUse::none) {
  http::Endpoint e{[state = context.state, io = context.io, body](http::Request& r) {
                     if (!state || io == nullptr) return http::Reply::empty(503);
                     try {
                       Work work = body(state, r);
                       if (!work) return std::move(work.error());
                       json::Value reply = asio::co_spawn(io->get_executor(), std::move(*work), asio::use_future).get();
                       return http::Reply::json(json::to_text(reply));
                     } catch (const std::exception& failure) {
                       log::error(kCaptureRoutesLog, "{} {} failed: {}", http::method_name(r.method), r.path,
                                  failure.what());
                       return http::Reply::text("Internal Server Error", 500);
                     }
                   },
                   use};
  e.blocking = true;
  return e;
}

// The upload's bytes are the recording exactly as sent, whatever their type.
Work listen_audio(std::shared_ptr<DaemonState> state, http::Request& r) {
  if (r.body_failure) {
    return std::unexpected(
        http::Reply::text(std::string(http::kBufferBodyFailed) + *r.body_failure, r.body_over_limit ? 413 : 400));
  }
  auto query = http::read_query<models::listen::AudioQuery>(r);
  if (!query) return std::unexpected(std::move(query.error()));
  auto body = http::body_text(r);
  if (!body) return std::unexpected(std::move(body.error()));
  return receive_listen_audio(std::move(state), std::string(r.param("id")), std::move(*query), std::move(*body), {});
}

Work watch_start(std::shared_ptr<DaemonState> state, http::Request&) {
  VoiceMemosWatchDeps deps = engine_watch_deps(state);
  return handle_voice_memos_watch_start(std::move(state), std::move(deps));
}
Work watch_stop(std::shared_ptr<DaemonState> state, http::Request&) {
  return handle_voice_memos_watch_stop(std::move(state));
}
Work access(std::shared_ptr<DaemonState> state, http::Request&) { return handle_voice_memos_access(std::move(state)); }

constexpr RouteRow kCapture[] = {
    {http::Method::post, models::routes::kListenAudio.path,
     [](const HandlerContext& c) { return awaiting(c, listen_audio, http::BodyUse::raw); }, 1073741824},
    {http::Method::get, "/voice-memos/access", [](const HandlerContext& c) { return awaiting(c, access); }},
    {http::Method::post, "/voice-memos/watch/start", [](const HandlerContext& c) { return awaiting(c, watch_start); }},
    {http::Method::post, "/voice-memos/watch/stop", [](const HandlerContext& c) { return awaiting(c, watch_stop); }},
};

}  // namespace

std::span<const RouteRow> capture_routes() { return kCapture; }

}  // namespace qm::daemon
