#include "core-lib/services/setup/week_setup.h"

#include <fmt/core.h>

#include "core-lib/codec/codec.h"

namespace qm::services {

std::expected<WeekSetUp, std::string> set_up_week_ahead(const std::filesystem::path& vault, utils::Edition edition,
                                                        const LocalTime& now) {
  (void)vault;
  (void)now;
  if (edition != utils::Edition::Hearthly)
    return std::unexpected(fmt::format("{} does not run workstreams.", utils::edition_display_name(edition)));
  return std::unexpected(std::string("the week-ahead set-up is not in this build"));
}

json::Value week_setup_json(const WeekSetUp& set_up) {
  json::Object o;
  o["area_added"] = set_up.area_added;
  o["wakeup"] = codec::to_json_value(set_up.wakeup);
  o["wakeup_added"] = set_up.wakeup_added;
  o["workstream_made"] = set_up.workstream_made;
  return json::Value(std::move(o));
}

}  // namespace qm::services
