#include "desktop-app/life/life_pieces.h"

#include <algorithm>
#include <vector>

#include "codec/json_reader.h"
#include "desktop-app/dispatch/command_record.h"
#include "desktop-app/dispatch/shared_arg_records.h"
#include "desktop-app/life/life_reads.h"
#include "desktop-app/life/story_months.h"
#include "platform/error.h"

namespace qm::desktop {

namespace {

// The story's piece of one period: its entry, the months or years under it.
qm::Result<std::optional<models::LifePiecesView>> qm_life_piece(CommandInput&, const PeriodArgs& a) {
  auto period = check_piece_period(a.period);
  if (!period) return qm::fail(period.error());
  return none_if_missing(daemon_get_query(models::routes::kLifePiecesView, "period=" + percent_encode(*period)));
}

// Earlier years of today's month and day, and what was caught at about this
// time of day, by the daemon's local clock.
qm::Result<std::optional<models::OnThisDayView>> qm_life_onthis(CommandInput&) {
  return none_if_missing(daemon_get(models::routes::kLifeOnThisView));
}

// The family's rows: one line each in the .inc beside this file.
constexpr NamedBody kBodies[] = {
#define QM_COMMAND QM_COMMAND_ROW
#include "desktop-app/life/life_pieces.inc"
#undef QM_COMMAND
};

}  // namespace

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
