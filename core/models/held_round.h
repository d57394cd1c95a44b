// A round of the coding agent held back instead of run: waiting for the
// photos of its month to be described, or for a retry after its session had
// to be ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"

namespace qm::models {

struct HeldRound {
  std::string cadence;
  std::optional<std::string> period;
  std::optional<std::string> map;
  std::string reason;  // "captions", "signed_out", "did_not_start", "no_answer", "stalled"
  std::string line;
  std::string since;  // RFC 3339, local offset
  std::uint32_t attempts = 0;
  std::int64_t next_try = 0;
  std::optional<std::uint32_t> left;
  std::optional<std::uint32_t> total;
  std::optional<std::int64_t> moved_at;
  friend bool operator==(const HeldRound&, const HeldRound&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::HeldRound> = record<models::HeldRound>(
    "HeldRound", field(&models::HeldRound::cadence, "cadence"), field(&models::HeldRound::period, "period").defaulted(),
    field(&models::HeldRound::map, "map").defaulted(), field(&models::HeldRound::reason, "reason"),
    field(&models::HeldRound::line, "line"), field(&models::HeldRound::since, "since"),
    field(&models::HeldRound::attempts, "attempts"), field(&models::HeldRound::next_try, "next_try"),
    field(&models::HeldRound::left, "left").defaulted().omit_if_none(),
    field(&models::HeldRound::total, "total").defaulted().omit_if_none(),
    field(&models::HeldRound::moved_at, "moved_at").defaulted().omit_if_none());

QM_CODEC_COMPILED_ONCE(models::HeldRound);

}  // namespace qm::codec
