// The life archive's reads of the daemon, each reply read as its route's
// record: a read with a query or with its path parts filled, a read where a
// 404 means nothing is there; a row hands the record to the page as it is.
//
//   auto events = daemon_get_query(models::routes::kLifeEventsView, "period=2024-03");
//   auto year = none_if_missing(daemon_get_at(models::routes::kLifeYearView, {{"year", "2019"}}));  // 404: none
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codec/codec.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "platform/error.h"

namespace qm::desktop {

using RouteParts = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The route's path, "?", and the query as the caller encoded it.
template <class Reply>
qm::Result<Reply> daemon_get_query(const models::GetRoute<Reply>& route, std::string_view query) {
  const std::string path = std::string(route.path) + "?" + std::string(query);
  return daemon_get(models::GetRoute<Reply>{path});
}

// The route's path with each ":name" part filled, percent-encoded.
template <class Reply>
qm::Result<Reply> daemon_get_at(const models::GetRoute<Reply>& route, RouteParts parts) {
  const std::string path = filled_route_path(route.path, parts);
  return daemon_get(models::GetRoute<Reply>{path});
}

// True for the failure of an exchange the daemon answered 404. The status is
// the failure's last words: the address before it may hold "404" too (a
// port, a year), and a failed connection is no answer.
inline bool answered_missing(const qm::Error& error) { return error.display().ends_with(": status code 404"); }

// A read whose 404 is none: nothing is there.
template <class Reply>
qm::Result<std::optional<Reply>> none_if_missing(qm::Result<Reply> got) {
  if (got) return std::optional<Reply>(std::move(*got));
  if (answered_missing(got.error())) return std::optional<Reply>();
  return qm::fail(std::move(got.error()));
}

}  // namespace qm::desktop
