#include "core-lib/services/maps/wakeup_reason.h"

#include <fmt/core.h>

#include <algorithm>

#include "core-lib/services/maps/wakeups.h"
#include "base/text.h"

namespace qm::services {

Result<models::Wakeup> schedule_wakeup_with_reason(const std::filesystem::path& vault, models::Wakeup wakeup,
                                                   std::optional<std::string_view> reason) {
  wakeup.reason.reset();
  if (reason) {
    std::string line(base::trim(*reason));
    if (!line.empty()) {
      std::replace(line.begin(), line.end(), '\n', ' ');
      if (base::utf8_length(line) > kWakeupReasonLimit) {
        return fail(fmt::format("the reason is over {} characters: one short line the person reads on Home",
                                kWakeupReasonLimit));
      }
      wakeup.reason = std::move(line);
    }
  }
  if (auto written = write_wakeup(vault, wakeup); !written) return fail(written.error().message());
  return wakeup;
}

}  // namespace qm::services
