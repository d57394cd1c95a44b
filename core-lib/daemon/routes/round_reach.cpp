#include "core-lib/daemon/routes/round_reach.h"

#include <optional>
#include <string>

#include "codec/codec.h"
#include "core-lib/daemon/http/body_reader.h"
#include "base/log.h"

namespace qm::daemon {
namespace {

struct NamedSession {
  std::optional<std::string> name;
  std::optional<std::string> session;
};

}  // namespace
}  // namespace qm::daemon

namespace qm::codec {
template <>
inline constexpr auto describe<daemon::NamedSession> = record<daemon::NamedSession>(
    "NamedSession", field(&daemon::NamedSession::name, "name"), field(&daemon::NamedSession::session, "session"));
}  // namespace qm::codec

namespace qm::daemon {
namespace {

constexpr std::string_view kRoundReachLog = "quillmoor::daemon::round_reach";

http::Reply refused(const http::Request& request) {
  log::warn(kRoundReachLog, "refused the round {} {} {}", *request.round, http::method_name(request.method),
            request.path);
  return http::Reply::text(std::string(kRoundOnlyOwnSession), 403);
}

// Every session the request names, in the query and the body.
std::vector<std::string> named_sessions(const http::Request& request) {
  std::vector<std::string> out;
  const auto take = [&out](const NamedSession& named) {
    if (named.name) out.push_back(*named.name);
    if (named.session) out.push_back(*named.session);
  };
  if (!request.query.empty())
    if (auto query = codec::read_from_query<NamedSession>(request.query)) take(*query);
  if (request.body_size > 0 || !request.body.empty()) {
    auto text = http::body_text(request);
    if (!text) return {std::string()};  // unreadable: counts as naming another
    if (auto body = codec::read_from_text<NamedSession>(*text))
      take(*body);
    else
      return {std::string()};
  }
  return out;
}

bool names_only_itself(const http::Request& request) {
  const std::vector<std::string> named = named_sessions(request);
  if (named.empty()) return false;
  for (const std::string& name : named)
    if (name != *request.round) return false;
  return true;
}

}  // namespace

http::Endpoint fenced_for_rounds(http::Endpoint endpoint, RoundReach reach) {
  if (reach == RoundReach::served) return endpoint;
  // A route no round may use is refused from its headers alone, so a round
  // has no body held for a request that is refused anyway. A round's own
  // session may be named in the body, so that rule waits for it.
  if (reach == RoundReach::refused) {
    endpoint.refuse_before_body =
        [earlier = std::move(endpoint.refuse_before_body)](const http::Request& request) -> std::optional<http::Reply> {
      if (request.round) return refused(request);
      return earlier ? earlier(request) : std::nullopt;
    };
  }
  endpoint.handler = [inner = std::move(endpoint.handler), reach](http::Request& request) -> http::Reply {
    if (!request.round) return inner(request);
    if (reach == RoundReach::own_session && names_only_itself(request)) return inner(request);
    return refused(request);
  };
  return endpoint;
}

}  // namespace qm::daemon
