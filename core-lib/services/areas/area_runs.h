// Which workstreams the person's "Run now" on an area starts: the workstreams
// of that area, when the area runs here. Only the Hearthly edition runs
// areas; every other edition is refused.
//
//   auto names = area_run_workstreams(vault, edition_in_force(), "Garden & House");
//   // Tallyfern: "Tallyfern does not run workstreams."
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/edition.h"
#include "platform/error.h"

namespace qm::services {

inline constexpr std::string_view kAreaRunInstruction =
    "The person pressed Run now: do this workstream's regular work now, as its charter says, as if your wake time "
    "had come.";

Result<std::vector<std::string>> area_run_workstreams(const std::filesystem::path& vault, base::Edition edition,
                                                      std::string_view area_name);

}  // namespace qm::services
