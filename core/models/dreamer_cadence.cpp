#include "core/models/dreamer_cadence.h"

#include <utility>

#include "base/unicode.h"

namespace qm::models {

namespace {

struct CadenceRow {
  DreamerCadence cadence;
  std::string_view word;
  std::string_view name;
};

constexpr std::array<CadenceRow, 13> kCadenceRows{{
    {DreamerCadence::Narrative, "narrative", "Narrative"},
    {DreamerCadence::Detective, "detective", "Detective"},
    {DreamerCadence::Weekly, "weekly", "Weekly"},
    {DreamerCadence::Monthly, "monthly", "Monthly"},
    {DreamerCadence::Biography, "biography", "Biography"},
    {DreamerCadence::FirstRun, "first-run", "FirstRun"},
    {DreamerCadence::PeriodClose, "period-close", "PeriodClose"},
    {DreamerCadence::AfterClose, "after-close", "AfterClose"},
    {DreamerCadence::NightlyCheck, "nightly-check", "NightlyCheck"},
    {DreamerCadence::MoneyRound, "money-round", "MoneyRound"},
    {DreamerCadence::GrowthRound, "growth-round", "GrowthRound"},
    {DreamerCadence::Studio, "studio", "Studio"},
    {DreamerCadence::Workstream, "workstream", "Workstream"},
}};

// Forms accepted besides the words themselves.
constexpr std::array<std::pair<std::string_view, DreamerCadence>, 9> kAliases{{
    {"daily", DreamerCadence::Narrative},
    {"first_run", DreamerCadence::FirstRun},
    {"period_close", DreamerCadence::PeriodClose},
    {"after_close", DreamerCadence::AfterClose},
    {"nightly_check", DreamerCadence::NightlyCheck},
    {"money_round", DreamerCadence::MoneyRound},
    {"growth_round", DreamerCadence::GrowthRound},
    {"map-scan", DreamerCadence::GrowthRound},
    {"map_scan", DreamerCadence::GrowthRound},
}};

const CadenceRow& row(DreamerCadence c) { return kCadenceRows[static_cast<std::size_t>(c)]; }

}  // namespace

std::string_view cadence_word(DreamerCadence cadence) { return row(cadence).word; }
std::string_view cadence_name(DreamerCadence cadence) { return row(cadence).name; }

std::optional<DreamerCadence> parse_cadence_as_written(std::string_view text) {
  for (const auto& r : kCadenceRows)
    if (text == r.word) return r.cadence;
  for (const auto& [form, cadence] : kAliases)
    if (text == form) return cadence;
  return std::nullopt;
}

std::optional<DreamerCadence> parse_cadence(std::string_view text) {
  return parse_cadence_as_written(base::unicode_lower(text));
}

std::string round_key(std::string_view word, const std::optional<std::string>& period,
                      const std::optional<std::string>& map) {
  std::string key = "dreamer-";
  key += word;
  if (period) key += "-" + *period;
  if (map) key += "--" + *map;
  return key;
}

}  // namespace qm::models
