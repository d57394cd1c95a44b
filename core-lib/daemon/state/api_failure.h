// The failure most routes answer with, status 200: {"error": text, "ok": false};
// a path outside the vault gets the same body with kOutsideVaultStatus.
#pragma once

#include <string>
#include <string_view>

#include "codec/json_value.h"

namespace qm::daemon {

inline constexpr unsigned kOutsideVaultStatus = 403;

inline json::Value api_failure(std::string_view text) {
  json::Object o;
  o["ok"] = false;
  o["error"] = std::string(text);
  return json::Value(std::move(o));
}

}  // namespace qm::daemon
