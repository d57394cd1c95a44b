// Whether a growth map is due a step-back today (a round that reads the
// whole map like a strategist, writes one review page and asks the person
// one card about the direction) and the instruction the round carries.
// Pure functions over the map's notes and the facts of the vault's cards.
//
//   if (auto due = step_back_due(notes, "rovu", "2025-03-04", cards))
//     prompt += "\n\n" + step_back_instruction(*due);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

// One question card's front-matter facts, each as frontmatter_field reads it.
struct MapCardFacts {
  std::string status;
  std::optional<std::string> books;
  std::optional<std::string> answered_at;
  std::optional<std::string> answered_by;
  std::optional<std::string> review;
};

struct TallyEntry {
  std::string label;
  std::string date;
  std::uint64_t count = 0;
  friend bool operator==(const TallyEntry&, const TallyEntry&) = default;
};

namespace step_back {
struct NeverHad {
  friend bool operator==(const NeverHad&, const NeverHad&) = default;
};
struct BetDue {
  std::string bet, on;
  friend bool operator==(const BetDue&, const BetDue&) = default;
};
struct BetFinished {
  std::string bet, verdict;
  friend bool operator==(const BetFinished&, const BetFinished&) = default;
};
struct Measured {
  std::string label;
  std::uint64_t now = 0;
  std::optional<std::uint64_t> before;
  friend bool operator==(const Measured&, const Measured&) = default;
};
struct CardsAnswered {
  std::uint64_t count = 0;
  friend bool operator==(const CardsAnswered&, const CardsAnswered&) = default;
};
struct DaysPassed {
  std::int64_t days = 0;
  friend bool operator==(const DaysPassed&, const DaysPassed&) = default;
};
}  // namespace step_back

using StepBackReason = std::variant<step_back::NeverHad, step_back::BetDue, step_back::BetFinished, step_back::Measured,
                                    step_back::CardsAnswered, step_back::DaysPassed>;

struct StepBack {
  std::string map;
  std::string page;  // Notes/lurewell/maps/<map>/reviews/<today>-step-back.md
  std::vector<StepBackReason> reasons;
  std::optional<std::string> since;  // absent only with the single NeverHad
};

std::optional<StepBack> step_back_due(const VaultFileSet& files, std::string_view map, std::string_view today,
                                      const std::vector<MapCardFacts>& cards);
std::string step_back_instruction(const StepBack& due);
std::string step_back_reason_text(const StepBackReason& reason);
// The log form: `Answers { count: 4 }`, lists as `[First, Floor { days: 14 }]`.
std::string step_back_reason_debug(const StepBackReason& reason);
std::string step_back_reasons_debug(const std::vector<StepBackReason>& reasons);

std::vector<TallyEntry> read_tally_lines(std::string_view text);
bool is_map_step_back_page(std::string_view path, std::string_view map);
bool is_step_back_page(std::string_view path);
// frontmatter_field's value trimmed; none when missing or blank.
std::optional<std::string> frontmatter_text(std::string_view text, std::string_view key);

}  // namespace qm::decisions::maps
