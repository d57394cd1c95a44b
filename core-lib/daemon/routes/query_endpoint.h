// An endpoint whose handler takes the request's query read as a record: a
// query the record refuses gets the server's standard rejection, and a
// handler that throws answers `failure_status` with an empty body.
#pragma once

#include <exception>
#include <utility>

#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/http/router.h"

namespace qm::daemon {

template <class Query, class Fn>
http::Endpoint query_endpoint(Fn fn, bool blocking, unsigned failure_status) {
  http::Endpoint e{[fn, failure_status](http::Request& r) -> http::Reply {
    auto query = http::read_query<Query>(r);
    if (!query) return std::move(query.error());
    try {
      return fn(*query);
    } catch (const std::exception&) {
      return http::Reply::empty(failure_status);
    }
  }};
  e.blocking = blocking;
  return e;
}

}  // namespace qm::daemon
