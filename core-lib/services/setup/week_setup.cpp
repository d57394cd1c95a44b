#include "core-lib/services/setup/week_setup.h"

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/services/areas/workstreams.h"
#include "core-lib/services/setup/note_write.h"
#include "core-lib/services/setup/setup_parts.h"
#include "core-lib/services/areas/areas_file.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/text.h"
#include "decisions/slug_rules.h"
#include "platform/files.h"

namespace qm::services {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWeekAhead = "week-ahead";
constexpr std::string_view kArea = "The week ahead";
constexpr std::string_view kAreasList = "Notes/hearthly/areas.md";
constexpr std::string_view kPurpose =
    "Every Saturday, the coming week put together on the orientation board: what happened, the week day by day, "
    "promises both ways and what is coming. Its questions are cards; the family calendar is filled after a yes on a "
    "card, and the week is printed.";
constexpr std::string_view kCadence = "weekly, Saturdays at 09:00";
constexpr std::string_view kInstruction =
    "Saturday's run: put the coming week together on the orientation board (Notes/orientation-board.md) as your "
    "charter and the week-ahead instructions say, with its questions as cards.";
constexpr std::string_view kCreatedBy = "week-ahead set-up";

// The area in the areas list, running here: found so, added when missing,
// refused when the list hands it elsewhere or has it without a place to run.
std::optional<std::string> area_runs_here(const fs::path& vault, bool& added) {
  const fs::path file = vault / std::string(kAreasList);
  const std::string slug = decisions::slugify(kArea);
  for (const AreaEntry& area : read_areas(vault, base::Edition::Hearthly)) {
    if (area.slug != slug) continue;
    if (area.runs.kind == AreaRuns::Kind::here) return std::nullopt;
    return fmt::format("`{}` is in {} but not run here: set its `runs: here` first.", area.name, kAreasList);
  }
  auto read = platform::read_regular_file(file, 4u << 20);
  std::string text =
      read && !base::trim(*read).empty() ? std::move(*read) : std::string("---\nrecord: areas\n---\n# Areas\n");
  if (!text.ends_with('\n')) text += '\n';
  text += fmt::format("\n## {}\nruns: here\n", kArea);
  if (auto failed = write_note_atomically(file, text)) return failed;
  added = true;
  return std::nullopt;
}

}  // namespace

Result<WeekSetUp> set_up_week_ahead(const fs::path& vault, base::Edition edition, const LocalTime& now) {
  if (edition != base::Edition::Hearthly)
    return fail(fmt::format("{} does not run workstreams.", base::edition_display_name(edition)));
  WeekSetUp set_up;
  if (!workstream_has_charter(vault, edition, kWeekAhead)) {
    if (auto failed = area_runs_here(vault, set_up.area_added)) return fail(*failed);
    auto made = make_workstream(vault, edition,
                                {.name = std::string(kWeekAhead),
                                 .title = std::string(kArea),
                                 .purpose = std::string(kPurpose),
                                 .area = std::string(kArea),
                                 .wake = std::string(kCadence)},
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
  WakeupRequest request{.at = write_minute_time(next_saturday_nine(now)),
                        .repeat = "weekly",
                        .cadence = "workstream",
                        .map = std::string(kWeekAhead),
                        .instruction = std::string(kInstruction),
                        .created_by = std::string(kCreatedBy)};
  WakeupChecks checks{.cadence = [](std::string_view c) { return c == "workstream"; },
                      .map = [](std::string_view m) { return m == kWeekAhead; }};
  auto booked = schedule_wakeup(vault, edition, request, now, checks);
  if (!booked) return fail(booked.error().display());
  set_up.wakeup = *booked;
  set_up.wakeup_added = true;
  return set_up;
}

std::string week_setup_text(const WeekSetUp& set_up) { return codec::to_json_text(set_up); }

}  // namespace qm::services
