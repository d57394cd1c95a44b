// The endpoint of a route whose whole work is one call with its JSON body:
// the body is read (refused before the call when it is not JSON of `Body`'s
// shape) and the call runs on the blocking pool.
//
//   {http::Method::post, "/fennick/asks/silence",
//    json_body_endpoint<models::AsksSilenceBody, handle_fennick_asks_silence>},
#pragma once

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

template <typename Body, http::Reply (*Handle)(const Body&)>
http::Endpoint json_body_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<Body>(r);
                     if (!body) return std::move(body.error());
                     return Handle(*body);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

}  // namespace qm::daemon
