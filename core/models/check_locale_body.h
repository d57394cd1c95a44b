// The body of the setup checks (POST /verify/engine, POST /verify/browser):
// the person's language ("de") and locale ("de-CH"), in which the browser
// check words its stages; the engine check reads none of it. Either may be
// left out, and writers leave out what is none.
//
//   CheckLocaleBody{.language = "de", .locale = "de-CH"}
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct CheckLocaleBody {
  std::optional<std::string> language;
  std::optional<std::string> locale;
  friend bool operator==(const CheckLocaleBody&, const CheckLocaleBody&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe<models::CheckLocaleBody> = record<models::CheckLocaleBody>(
    "CheckLocaleBody", field(&models::CheckLocaleBody::language, "language").defaulted().omit_if_none(),
    field(&models::CheckLocaleBody::locale, "locale").defaulted().omit_if_none());
}  // namespace qm::codec
