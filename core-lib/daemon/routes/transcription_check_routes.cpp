#include "core-lib/daemon/routes/transcription_check_routes.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/daemon/verify/photos_check.h"
#include "core-lib/daemon/verify/transcription_check.h"

namespace qm::daemon {

namespace {

http::Endpoint verify_transcribe_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state, io = context.io](http::Request&) -> http::Reply {
    if (!io) return http::Reply::empty(503);
    TranscriptionCheckSteps steps;
    if (state && state->engine_settings) steps.engine = *state->engine_settings;
    models::CheckResult result =
        boost::asio::co_spawn(io->get_executor(), transcription_check(std::move(steps)), boost::asio::use_future).get();
    record_check_result("transcribe", result);
    return http::Reply::json(codec::to_json_text(result));
  }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kTranscriptionCheck[] = {
    {http::Method::post, "/verify/transcribe", verify_transcribe_endpoint},
};

}  // namespace

std::span<const RouteRow> transcription_check_routes() { return kTranscriptionCheck; }

}  // namespace qm::daemon
