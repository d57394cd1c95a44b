#include "desktop-app/life/life_pieces.h"

#include <algorithm>
#include <vector>

#include "core-lib/codec/json_reader.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/life/story_months.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

// The story's piece of one period: its entry, the months or years under it.
CommandResult qm_life_piece(CommandInput&, const PeriodArgs& a) {
  auto period = check_piece_period(a.period);
  if (!period) return qm::fail(period.error());
  return daemon_get_or_null("/life/pieces?period=" + percent_encode(*period));
}

// Earlier years of today's month and day, and what was caught at about this
// time of day, by the daemon's local clock.
CommandResult qm_life_onthis(CommandInput&) { return daemon_get_or_null("/life/onthis"); }

// Sorted by name.
constexpr NamedBody kBodies[] = {
    {"qm_life_onthis", qm_life_onthis},
    command_row<PeriodArgs, qm_life_piece>("qm_life_piece"),
};

}  // namespace

JsonResult daemon_get_or_null(std::string_view route) {
  auto got = get_from_daemon(route);
  if (!got) {
    // The status is the failure's last words: the address before it may
    // hold "404" too (a port, a year), and a failed connection is no answer.
    if (got.error().display().ends_with(": status code 404")) return json::Value();
    return qm::fail(got.error());
  }
  auto value = json::parse(*got);
  if (!value) return qm::fail(value.error().display());
  return std::move(*value);
}

BodyList with_life_pieces(BodyList others) {
  static const std::vector<NamedBody> joined = [others] {
    std::vector<NamedBody> all(others.begin(), others.end());
    all.insert(all.end(), std::begin(kBodies), std::end(kBodies));
    std::ranges::sort(all, {}, &NamedBody::name);
    return all;
  }();
  return joined;
}

}  // namespace qm::desktop
