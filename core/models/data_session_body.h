// The body of POST /lwf/data-session: the person's account session handed
// to the daemon so it may read the company database, or word that the
// person signed out. Every key may be left out; writers leave out what is
// none, so the desktop's bodies keep their keys.
//
//   DataSessionBody{.access_token = token, .workspace_id = "firm-1"}
//   // {"access_token":"…","workspace_id":"firm-1"}
//   DataSessionBody{.signed_out = true}  // {"signed_out":true}
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct DataSessionBody {
  std::optional<bool> signed_out;
  std::optional<std::string> access_token;
  std::optional<std::string> workspace_id;
  std::optional<std::string> expires_at;  // RFC 3339, UTC
  friend bool operator==(const DataSessionBody&, const DataSessionBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::DataSessionBody> = record<models::DataSessionBody>(
    "DataSessionBody", field(&models::DataSessionBody::signed_out, "signed_out").defaulted().omit_if_none(),
    field(&models::DataSessionBody::access_token, "access_token").defaulted().omit_if_none(),
    field(&models::DataSessionBody::workspace_id, "workspace_id").defaulted().omit_if_none(),
    field(&models::DataSessionBody::expires_at, "expires_at").defaulted().omit_if_none());
}  // namespace qm::codec
