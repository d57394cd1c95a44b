// POST /breadcrumbs/apple-health/days: its endpoint, in a file apart from
// the other breadcrumb routes because reading its body (the days' records)
// and handing the written data file to the index are the heaviest code of
// them, and the two files compile side by side.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/breadcrumb_source_routes.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/workers/breadcrumb_processor.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qm::daemon {

// The handler runs on the blocking pool: the index step runs on the runtime
// while this thread waits for it.
http::Endpoint phone_health_days_endpoint(const HandlerContext& c) {
  std::shared_ptr<DaemonState> state = c.state;
  boost::asio::io_context* io = c.io;
  return {[state, io](http::Request& r) -> http::Reply {
            auto body = http::read_json_body<models::PhoneHealthBody>(r);
            if (!body) return std::move(body.error());
            auto index_data = [&](const std::filesystem::path& file) {
              if (!state || !io) return;
              boost::asio::co_spawn(*io, workers::index_breadcrumb_data(state->registry_index, file.string(), file),
                                    boost::asio::use_future)
                  .wait();
            };
            return http::Reply::json(phone_health_days_reply(body->days, index_data));
          },
          http::BodyUse::json, http::kDefaultBodyLimit, true};
}

}  // namespace qm::daemon
