// The kinds of scheduled agent round ("cadences") and the round key that
// names one round's session and tool-arguments file.
//
//   parse_cadence("Map_Scan")                 // GrowthRound
//   parse_cadence_as_written("period_close")  // PeriodClose ("Period_Close": none)
//   cadence_word(DreamerCadence::FirstRun)    // "first-run"  (keys, asked_by)
//   cadence_name(DreamerCadence::FirstRun)    // "FirstRun"   (log lines, events)
//   round_key("period-close", "2025-Q1", {})  // "dreamer-period-close-2025-Q1"
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qm::models {

enum class DreamerCadence {
  Narrative,
  Detective,
  Weekly,
  Monthly,
  Biography,
  FirstRun,
  PeriodClose,
  AfterClose,
  NightlyCheck,
  MoneyRound,
  GrowthRound,
  Studio,
  Workstream,
};

inline constexpr std::array kAllCadences{
    DreamerCadence::Narrative,    DreamerCadence::Detective,  DreamerCadence::Weekly,      DreamerCadence::Monthly,
    DreamerCadence::Biography,    DreamerCadence::FirstRun,   DreamerCadence::PeriodClose, DreamerCadence::AfterClose,
    DreamerCadence::NightlyCheck, DreamerCadence::MoneyRound, DreamerCadence::GrowthRound, DreamerCadence::Studio,
    DreamerCadence::Workstream,
};

// The kebab-case word: round keys, session names, `asked_by: dreamer:<word>`.
std::string_view cadence_word(DreamerCadence cadence);
// The name written in log lines and in the "dreamer-started" event.
std::string_view cadence_name(DreamerCadence cadence);

// Reads a cadence after full Unicode lower-casing; nothing is trimmed and
// only the listed aliases ("daily", "first_run", "map-scan", ...) are known.
std::optional<DreamerCadence> parse_cadence(std::string_view text);
// The same words and aliases in the letter case written: how a round trigger
// reads the cadence it was given, once, at its edge.
std::optional<DreamerCadence> parse_cadence_as_written(std::string_view text);

// "dreamer-<word>", then "-<period>" when given, then "--<map>" when given;
// both written unchanged (callers check them first).
std::string round_key(std::string_view word, const std::optional<std::string>& period,
                      const std::optional<std::string>& map);

}  // namespace qm::models
