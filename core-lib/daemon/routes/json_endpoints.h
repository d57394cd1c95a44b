// Endpoints of routes that answer with a JSON value built by a plain
// function: with a JSON body read as a declared record, or with none. Both
// run on the blocking pool, since such handlers read and write vault files.
//
//   {http::Method::get, "/period-close/runs", json_endpoint<handle_period_close_runs>},
//   {http::Method::post, "/dreamer/trigger", json_body_endpoint<models::DreamerTriggerBody, handle_dreamer_trigger>},
#pragma once

#include <string>

#include "codec/json_value.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

// {"error": text, "ok": false}, the answer of a refused or failed request.
inline json::Value json_failure(std::string text) {
  json::Object o;
  o["ok"] = false;
  o["error"] = std::move(text);
  return json::Value(std::move(o));
}

// {"ok": true}, to which an answer adds its own keys.
inline json::Value json_ok() {
  json::Object o;
  o["ok"] = true;
  return json::Value(std::move(o));
}

template <class Body, json::Value (*Handle)(const Body&)>
http::Endpoint json_body_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<Body>(r);
                     if (!body) return std::move(body.error());
                     return json_value_reply(Handle(*body));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

// The same for a handler that makes its whole reply.
template <class Body, http::Reply (*Handle)(const Body&)>
http::Endpoint reply_body_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<Body>(r);
                     if (!body) return std::move(body.error());
                     return Handle(*body);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

template <json::Value (*Handle)()>
http::Endpoint json_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) { return json_value_reply(Handle()); }};
  e.blocking = true;
  return e;
}

}  // namespace qm::daemon
