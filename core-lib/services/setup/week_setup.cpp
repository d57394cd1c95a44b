#include "core-lib/services/setup/week_setup.h"

#include <fmt/core.h>

#include "core-lib/codec/codec.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/setup/note_write.h"
#include "core-lib/services/setup/setup_parts.h"
#include "core-lib/services/maps/wakeups.h"
#include "decisions/help_list.h"

namespace qm::services {

namespace {
constexpr std::string_view kWeekAhead = "week-ahead";
constexpr std::string_view kWeekAheadLine = "The week ahead, printed for the family";
}  // namespace

Result<WeekSetUp> set_up_week_ahead(const std::filesystem::path& vault, utils::Edition edition, const LocalTime& now) {
  if (edition != utils::Edition::Hearthly)
    return fail(fmt::format("{} does not run workstreams.", utils::edition_display_name(edition)));
  const auto stream = decisions::help_stream_of(decisions::new_help_item(kWeekAheadLine, true, false));
  if (!stream) return fail(std::string("the week-ahead line is not in the catalogue"));
  WeekSetUp set_up;
  if (auto failed = ensure_area_runs_here(vault, stream->group, &set_up.area_added)) return fail(*failed);
  if (!workstream_has_charter(vault, edition, kWeekAhead)) {
    auto made = make_workstream(vault, edition,
                                {.name = std::string(kWeekAhead),
                                 .title = stream->name,
                                 .purpose = stream->summary,
                                 .area = stream->group,
                                 .wake = std::string(regular_time_words(decisions::HelpCadenceKind::week_ahead))},
                                write_minute_time(now).substr(0, 10));
    if (!made) return fail(made.error());
    set_up.workstream_made = true;
  }
  for (const models::Wakeup& w : read_wakeups(vault)) {
    if (w.cadence == "workstream" && w.map == kWeekAhead) {
      set_up.wakeup = w;
      return set_up;
    }
  }
  const std::string board = workstreams_vault_path(edition) + "/" + std::string(kWeekAhead) + "/board.md";
  WakeupRequest request{
      .at = write_minute_time(next_regular_time(decisions::HelpCadenceKind::week_ahead, now)),
      .repeat = "weekly",
      .cadence = "workstream",
      .map = std::string(kWeekAhead),
      .instruction = fmt::format("Saturday's run: put the coming week together on the orientation board ({}) as "
                                 "your charter and the week-ahead instructions say, with its questions as cards.",
                                 board),
      .created_by = "setting up the week ahead"};
  WakeupChecks checks{.cadence = [](std::string_view c) { return c == "workstream"; },
                      .map = [](std::string_view m) { return m == kWeekAhead; }};
  auto booked = schedule_wakeup(vault, edition, request, now, checks);
  if (!booked) return fail(booked.error().display());
  set_up.wakeup = *booked;
  set_up.wakeup_added = true;
  return set_up;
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
