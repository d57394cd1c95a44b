// The prompts of scheduled rounds: one text per cadence, the sections every
// round carries (prompt_sections.h, and the language line) and the sections
// the launcher adds (one map, the period to close). Pure
// text apart from the few reads named: the configuration's `locale`, the
// person's recent bill answers, the growth maps' `map.md` files.
//
//   auto prompt = build_round_prompt(DreamerCadence::Weekly, "2026-03-02T08:00:00+00:00",
//                                    vault, "2026-03-02", std::nullopt);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "codec/yaml_value.h"
#include "core-lib/integrations/rounds/prompt_sections.h"
#include "core/models/dreamer_cadence.h"
#include "core/models/life_records.h"

namespace qm::rounds {

// A card's `context`, trimmed; empty when absent or not a text.
std::string card_context_text(const codec::yaml::Value& frontmatter);

// "## The period ..." for PeriodClose with a period not blank after
// trimming; none otherwise.
std::optional<std::string> period_close_section(models::DreamerCadence cadence,
                                                const std::optional<std::string>& period);

// The person's recent answers telling the money round to pay a bill, from
// the active identity's question cards; empty when there are none.
std::string bills_section(const std::filesystem::path& vault, std::string_view today);
// Where each growth map keeps the team's work; empty without maps.
std::string shared_places_section(const std::filesystem::path& vault);

// The language line for the configuration as it reads now.
std::string round_language_section();
std::string one_map_scan_paragraph(std::string_view slug);

// The prompt of one cadence; Monthly is the life-story prompt with no period.
std::string build_round_prompt(models::DreamerCadence cadence, std::string_view now, std::string_view vault,
                               std::string_view today, const std::optional<models::EraRef>& era);

}  // namespace qm::rounds
