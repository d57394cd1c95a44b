// The reply of a route that answers with a JSON value, compact, status 200
// unless given:
//   return failure_reply("no vault");
//   return json_value_reply(view, 202);
#pragma once

#include <string_view>

#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/http_types.h"

namespace qm::daemon {

inline http::Reply json_value_reply(const json::Value& value, unsigned status = 200) {
  return http::Reply::json(json::to_text(value), status);
}

// {"error": text, "ok": false} as the reply, status 200 unless given.
inline http::Reply failure_reply(std::string_view text, unsigned status = 200) {
  return json_value_reply(api_failure(text), status);
}

}  // namespace qm::daemon
