// Records a round leaves in the vault: the (books, period) pairs a
// bookkeeping round works on, kept as one JSON line under `destinations` in
// the round's `round.md`, and the `.based-on.json` file beside a written
// life-story entry (when it was written, what the span held, what was used).
//
//   auto list = codec::read_from_text<std::vector<RoundDestination>>(text);
//   auto used = codec::read_from_text<BasedOn>(file_text);   // `parts` is skipped
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/json_value.h"

namespace qm::models {

struct RoundDestination {
  std::optional<std::string> books = {};
  std::string period;
  std::optional<std::string> status = {};
  friend bool operator==(const RoundDestination&, const RoundDestination&) = default;
};

struct BasedOn {
  std::optional<std::string> written_at;
  std::map<std::string, std::uint64_t> available;  // "photo", "video", "voice_memo", "time_entry" ...
  std::map<std::string, json::Value> used;         // "photo", "voice_memo", "answers", "clues", "pieces" ...
  friend bool operator==(const BasedOn&, const BasedOn&) = default;
};

}  // namespace qm::models

namespace qm::codec {

template <>
inline constexpr auto describe<models::RoundDestination> = record<models::RoundDestination>(
    "RoundDestination", field(&models::RoundDestination::books, "books").defaulted().omit_if_none(),
    field(&models::RoundDestination::period, "period"),
    field(&models::RoundDestination::status, "status").defaulted().omit_if_none());

template <>
inline constexpr auto describe<models::BasedOn> = record<models::BasedOn>(
    "BasedOn", field(&models::BasedOn::written_at, "written_at").defaulted(),
    field(&models::BasedOn::available, "available").defaulted(), field(&models::BasedOn::used, "used").defaulted());

QM_CODEC_COMPILED_ONCE(models::RoundDestination);
QM_CODEC_COMPILED_ONCE(models::BasedOn);

}  // namespace qm::codec
