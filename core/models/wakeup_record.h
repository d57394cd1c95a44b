// A scheduled wake-up of a round, as its file in the vault's wake-ups folder
// holds it and the HTTP API writes it (the `wakeup` of the POST /week/setup
// reply): keys left out when they hold nothing, `auto` only ever written as
// true; `id`, `at`, `repeat`, `cadence`, `instruction` and `created_at` are
// required when read.
#pragma once

#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

enum class Repeat { once, daily, weekly, monthly };

struct Wakeup {
  std::string id;
  std::string at;  // local date and minute, "%Y-%m-%dT%H:%M"
  Repeat repeat = Repeat::once;
  std::string cadence;
  std::optional<std::string> map;
  std::string instruction;
  std::string created_at;
  std::optional<std::string> created_by;
  std::optional<std::string> last_fired;  // as `at`; none until it has fired
  std::optional<std::string> reason;
  bool auto_ = false;  // key "auto"
  friend bool operator==(const Wakeup&, const Wakeup&) = default;
};

}  // namespace qm::models

namespace qm::codec {
template <>
inline constexpr auto describe_enum<models::Repeat> =
    enumeration<models::Repeat>("Repeat", word(models::Repeat::once, "once"), word(models::Repeat::daily, "daily"),
                                word(models::Repeat::weekly, "weekly"), word(models::Repeat::monthly, "monthly"));
template <>
inline constexpr auto describe<models::Wakeup> = record<models::Wakeup>(
    "Wakeup", field(&models::Wakeup::id, "id"), field(&models::Wakeup::at, "at"),
    field(&models::Wakeup::repeat, "repeat"), field(&models::Wakeup::cadence, "cadence"),
    field(&models::Wakeup::map, "map").defaulted().omit_if_none(), field(&models::Wakeup::instruction, "instruction"),
    field(&models::Wakeup::created_at, "created_at"),
    field(&models::Wakeup::created_by, "created_by").defaulted().omit_if_none(),
    field(&models::Wakeup::last_fired, "last_fired").defaulted().omit_if_none(),
    field(&models::Wakeup::reason, "reason").defaulted().omit_if_none(),
    field(&models::Wakeup::auto_, "auto").defaulted().omit_if_false());
QM_CODEC_COMPILED_ONCE(models::Wakeup);

}  // namespace qm::codec
