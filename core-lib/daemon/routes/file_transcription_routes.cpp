// The handlers of the file transcription routes: POST /transcribe-file,
// POST /transcribe-file/stream and POST /transcriptions/record.
#include "core-lib/daemon/routes/file_transcription_routes.h"

#include <boost/asio/use_future.hpp>

#include "core-lib/runtime/async.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/transcription/file_transcription.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/transcription/recorded_transcription.h"
#include "core/models/asset_bodies.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace asio = boost::asio;
namespace tx = integrations::transcription;

namespace {

tx::EngineSettings request_engine_settings(const std::shared_ptr<DaemonState>& state) {
  if (state && state->engine_settings) return *state->engine_settings;
  return {};
}

// Waits for the whole transcript: a blocking handler, the transcription
// itself runs on the daemon's runtime.
http::Endpoint transcribe_file(const HandlerContext& c) {
  http::Endpoint e{[state = c.state, io = c.io](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::TranscribeFileBody>(r);
                     if (!body) return std::move(body.error());
                     if (!io) return http::Reply::empty(503);
                     auto job = transcribe_file_now(std::move(body->path), std::move(body->language),
                                                    request_engine_settings(state));
                     FileTranscription done = asio::co_spawn(*io, std::move(job), asio::use_future).get();
                     return json_value_reply(codec::to_json_value(done.reply), done.status);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

// Answers at once with the job's event stream; the job runs on to its end
// whether the client stays or not.
http::Endpoint transcribe_file_stream(const HandlerContext& c) {
  return {[state = c.state, io = c.io](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::TranscribeFileBody>(r);
            if (!body) return std::move(body.error());
            if (!io) return http::Reply::empty(503);
            auto [sink, stream] = http::job_stream();
            auto job = transcribe_file_stream_job(std::move(body->path), std::move(body->language), std::move(sink),
                                                  request_engine_settings(state));
            asio::co_spawn(*io, std::move(job), asio::detached);
            http::Reply reply;
            reply.stream = std::move(stream);
            return reply;
          },
          http::BodyUse::json};
}

http::Endpoint transcriptions_record(const HandlerContext& c) {
  http::Endpoint e{[state = c.state](http::Request& r) -> http::Reply {
                     auto query = http::read_query<models::RecordQuery>(r);
                     if (!query) return std::move(query.error());
                     if (!state) return http::Reply::empty(503);
                     services::RecordingBytes bytes{.bytes = r.body};
                     if (r.body_file) bytes.file = &r.body_file->path();
                     return json_value_reply(codec::to_json_value(handle_transcriptions_record(*state, *query, bytes)));
                   },
                   http::BodyUse::raw};
  e.blocking = true;
  return e;
}

constexpr RouteRow kFileTranscription[] = {
    {http::Method::post, "/transcribe-file", transcribe_file},
    {http::Method::post, "/transcribe-file/stream", transcribe_file_stream},
    {http::Method::post, models::routes::kTranscriptionRecord.path, transcriptions_record, 536870912},
};

}  // namespace

std::span<const RouteRow> file_transcription_routes() { return kFileTranscription; }

}  // namespace qm::daemon
