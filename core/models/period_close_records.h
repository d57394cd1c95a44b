// What the bookkeeping screens are told about a period close: one run's
// header (`RunSummary`, with the stretches its sessions were cut off), the
// sweep round's header (`RoundSummary`, its destinations declared beside the
// round note's own record) and the sets of books (`SetSummary`). A text that
// is absent is written as null, except where a key is left out instead
// (`books`, `closed_via`, an empty `interruptions`).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "core/models/round_records.h"

namespace qm::models {

struct Interruption {
  std::string started;
  std::string stopped;
  friend bool operator==(const Interruption&, const Interruption&) = default;
};

struct RunSummary {
  std::string period;
  std::optional<std::string> books = {};
  std::optional<std::string> status = {};
  std::optional<std::string> phase = {};
  std::optional<std::string> current_activity = {};
  std::optional<std::string> started_at = {};
  std::optional<std::string> updated_at = {};
  std::optional<std::string> closed_via = {};
  std::vector<Interruption> interruptions = {};
  friend bool operator==(const RunSummary&, const RunSummary&) = default;
};

struct RoundSummary {
  std::optional<std::string> status = {};
  std::optional<std::string> current_activity = {};
  std::optional<std::string> swept_from = {};
  std::optional<std::string> swept_to = {};
  std::optional<std::string> scanned = {};
  std::optional<std::string> produced = {};
  std::vector<RoundDestination> destinations = {};
  std::optional<std::string> started_at = {};
  std::optional<std::string> updated_at = {};
  friend bool operator==(const RoundSummary&, const RoundSummary&) = default;
};

struct SetSummary {
  std::string slug;
  std::string name;
  std::optional<std::string> recipient = {};
  friend bool operator==(const SetSummary&, const SetSummary&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::Interruption> = record<models::Interruption>(
    "Interruption", field(&models::Interruption::started, "started"), field(&models::Interruption::stopped, "stopped"));

template <>
inline constexpr auto describe<models::RunSummary> = record<models::RunSummary>(
    "RunSummary", field(&models::RunSummary::period, "period"),
    field(&models::RunSummary::books, "books").defaulted().omit_if_none(),
    field(&models::RunSummary::status, "status").defaulted(), field(&models::RunSummary::phase, "phase").defaulted(),
    field(&models::RunSummary::current_activity, "current_activity").defaulted(),
    field(&models::RunSummary::started_at, "started_at").defaulted(),
    field(&models::RunSummary::updated_at, "updated_at").defaulted(),
    field(&models::RunSummary::closed_via, "closed_via").defaulted().omit_if_none(),
    field(&models::RunSummary::interruptions, "interruptions").defaulted().omit_if_empty());

template <>
inline constexpr auto describe<models::RoundSummary> =
    record<models::RoundSummary>("RoundSummary", field(&models::RoundSummary::status, "status").defaulted(),
                                 field(&models::RoundSummary::current_activity, "current_activity").defaulted(),
                                 field(&models::RoundSummary::swept_from, "swept_from").defaulted(),
                                 field(&models::RoundSummary::swept_to, "swept_to").defaulted(),
                                 field(&models::RoundSummary::scanned, "scanned").defaulted(),
                                 field(&models::RoundSummary::produced, "produced").defaulted(),
                                 field(&models::RoundSummary::destinations, "destinations").defaulted(),
                                 field(&models::RoundSummary::started_at, "started_at").defaulted(),
                                 field(&models::RoundSummary::updated_at, "updated_at").defaulted());

template <>
inline constexpr auto describe<models::SetSummary> = record<models::SetSummary>(
    "SetSummary", field(&models::SetSummary::slug, "slug"), field(&models::SetSummary::name, "name"),
    field(&models::SetSummary::recipient, "recipient").defaulted());

QM_CODEC_COMPILED_ONCE(models::Interruption);
QM_CODEC_COMPILED_ONCE(models::RunSummary);
QM_CODEC_COMPILED_ONCE(models::RoundSummary);
QM_CODEC_COMPILED_ONCE(models::SetSummary);

}  // namespace qm::codec
