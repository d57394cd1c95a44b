#include "core-lib/services/areas/area_runs.h"

#include <algorithm>

#include <fmt/format.h>

#include "core-lib/services/areas/areas_file.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/record_list_steps.h"
#include "decisions/slug_rules.h"

namespace qm::services {

Result<std::vector<std::string>> area_run_workstreams(const std::filesystem::path& vault, base::Edition edition,
                                                      std::string_view area_name) {
  if (edition != base::Edition::Hearthly) {
    return fail(fmt::format("{} does not run workstreams.", base::edition_display_name(edition)));
  }
  const std::string slug = decisions::slugify(area_name);
  const auto areas = read_areas(vault, edition);
  const auto area = std::find_if(areas.begin(), areas.end(), [&](const AreaEntry& a) { return a.slug == slug; });
  if (area == areas.end()) {
    return fail(fmt::format("There is no area `{}` in {}.", area_name, areas_file_vault_path(edition)));
  }
  if (area->runs.kind != AreaRuns::Kind::here) return fail(fmt::format("`{}` is not run here.", area->name));
  std::vector<std::string> names = workstream_names_of_area(list_workstreams(vault, edition), area->slug);
  if (names.empty()) return fail(fmt::format("`{}` has no workstream to run yet.", area->name));
  return names;
}

}  // namespace qm::services
