// A growth map's plan, read from its plan files: what is still to do
// (baseline, research, strategy, a bet or a parking for every sector), the
// standing of each sector with its live bets, every bet with what is wrong in
// it, and the bets whose review is due.
//
//   auto plan = read_map_plan(files, "shop", "2025-04-01");  // absent without map.md
//   for (const std::string& step : plan->todo) ...
//
// Pure and forgiving: a missing file is an open step, a fault is a problem
// about its file, and reading never stops at the first one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::maps {

struct Bet {
  std::string slug;
  std::string file;
  std::optional<std::string> title;
  std::optional<std::string> sector;
  std::optional<std::string> stage;
  std::optional<std::string> status;
  std::optional<std::string> curve;
  std::optional<double> probability;
  std::vector<std::string> review;
  std::optional<std::string> verdict;
};

struct SectorPlan {
  std::string sector;
  std::optional<std::string> standing;
  std::optional<std::string> why;
  std::vector<std::string> live;
};

struct ReviewDue {
  std::string bet;
  std::string date;
  bool operator==(const ReviewDue&) const = default;
};

struct Plan {
  std::vector<std::string> todo;
  std::vector<SectorPlan> sectors;
  std::vector<Bet> bets;
  std::vector<ReviewDue> reviews_due;
  std::vector<Problem> problems;
};

std::optional<Plan> read_map_plan(const VaultFileSet& files, std::string_view map, std::string_view as_of);
Bet read_bet(std::string_view path, std::string_view slug, std::string_view text, std::vector<Problem>& problems);
// The key's value as written; a problem when it is missing or not one of
// `vocabulary`.
std::optional<std::string> bet_choice(std::string_view text, std::string_view key,
                                      const std::vector<std::string_view>& vocabulary, std::string_view file,
                                      std::vector<Problem>& problems);

}  // namespace qm::decisions::maps

// The plan's JSON form (the problems' form is in map_json.h).
namespace qm::codec {

namespace plan_json = qm::decisions::maps;

template <>
inline constexpr auto describe<plan_json::Bet> =
    record<plan_json::Bet>("Bet", field(&plan_json::Bet::slug, "slug"), field(&plan_json::Bet::file, "file"),
                           field(&plan_json::Bet::title, "title"), field(&plan_json::Bet::sector, "sector"),
                           field(&plan_json::Bet::stage, "stage"), field(&plan_json::Bet::status, "status"),
                           field(&plan_json::Bet::curve, "curve"), field(&plan_json::Bet::probability, "probability"),
                           field(&plan_json::Bet::review, "review"), field(&plan_json::Bet::verdict, "verdict"));

template <>
inline constexpr auto describe<plan_json::SectorPlan> = record<plan_json::SectorPlan>(
    "SectorPlan", field(&plan_json::SectorPlan::sector, "sector"), field(&plan_json::SectorPlan::standing, "standing"),
    field(&plan_json::SectorPlan::why, "why"), field(&plan_json::SectorPlan::live, "live"));

template <>
inline constexpr auto describe<plan_json::ReviewDue> = record<plan_json::ReviewDue>(
    "ReviewDue", field(&plan_json::ReviewDue::bet, "bet"), field(&plan_json::ReviewDue::date, "date"));

template <>
inline constexpr auto describe<plan_json::Plan> =
    record<plan_json::Plan>("Plan", field(&plan_json::Plan::todo, "todo"), field(&plan_json::Plan::sectors, "sectors"),
                            field(&plan_json::Plan::bets, "bets"), field(&plan_json::Plan::reviews_due, "reviews_due"),
                            field(&plan_json::Plan::problems, "problems"));

QM_CODEC_COMPILED_ONCE(plan_json::Bet);
QM_CODEC_COMPILED_ONCE(plan_json::SectorPlan);
QM_CODEC_COMPILED_ONCE(plan_json::ReviewDue);
QM_CODEC_COMPILED_ONCE(plan_json::Plan);

}  // namespace qm::codec
