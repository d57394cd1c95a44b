#include "core-lib/mcp/handlers/wakeup_tool.h"

#include <algorithm>
#include <system_error>

#include "codec/codec.h"
#include "core-lib/mcp/handlers/question_card_text.h"
#include "core-lib/services/maps/map_notes.h"
#include "core-lib/services/studios/studio_briefs.h"
#include "core-lib/services/maps/wakeup_reason.h"
#include "core-lib/services/maps/wakeup_schedule.h"
#include "core-lib/services/maps/wakeups.h"
#include "base/text.h"
#include "core/models/dreamer_cadence.h"
#include "decisions/maps/map_records.h"

namespace qm::mcp::handlers {
namespace fs = std::filesystem;

const std::string_view kScheduleRoundDescription =
    "Wake a round up later: at a set local time, once or daily, weekly or monthly, with the words it "
    "wakes up to (`instruction`). Use it when you or the person set something for a date you will not be "
    "running on: a check you promised for Friday, a monthly pass, a reminder to follow up. The app "
    "starts the round at that time on this computer (within a minute; a computer that was asleep starts "
    "it when it is back, once), and the round reads your instruction first. `action: list` shows what is "
    "set; `action: cancel` with its `id` takes one away. Do not use it to start a round now: that is "
    "`trigger_dreamer`. Map brands: a party's or opportunity's step with `next_step_by: agent` and a "
    "`due` date wakes its map on that day by itself, with no wake-up needed. A studio wakes the same "
    "way: `cadence: studio` with the studio's name as `map` (Strategy's monthly check-in: `map: "
    "strategy`). Give a short `reason` the person reads on Home (*next round Tue 07:00 \u00b7 waiting "
    "for a week of data*): a map brand's round that ends leaving a map with no open card books that "
    "map's next round this way, or the app books one itself for 07:00 the next morning.";

namespace {

RpcError invalid(std::string message) { return RpcError{kInvalidParams, std::move(message), {}}; }

ToolAnswer json_reply(std::string_view key, const json::Value& value) {
  json::Value object = json::Value::object();
  object[key] = value;
  return reply(pretty_json(object));
}

json::Value wakeup_json(const models::Wakeup& wakeup) { return codec::to_json_value(wakeup); }

}  // namespace

ToolAnswer schedule_round(const ToolServer& server, const models::ScheduleRoundParams& params) {
  auto vault = configured_vault_root(server);
  if (!vault) return std::unexpected(vault.error());
  const std::string action = params.action ? std::string(base::trim(*params.action)) : std::string();
  if (action.empty() || action == "add") {
    if (!params.at) return std::unexpected(invalid("`at` is the local time to wake up, e.g. 2026-11-02T09:00"));
    std::vector<std::string> maps;
    for (const auto& [slug, text] : decisions::maps::list_growth_maps(services::list_map_notes(*vault).files))
      maps.push_back(slug);
    const bool studio_cadence = params.cadence && base::trim(*params.cadence) == "studio";
    const services::WakeupChecks checks{
        [](std::string_view cadence) { return models::parse_cadence(cadence).has_value(); },
        [&](std::string_view map) {
          if (std::find(maps.begin(), maps.end(), map) != maps.end()) return true;
          if (!studio_cadence || !valid_slug_as_is(map)) return false;
          const auto home = services::studio_home(*vault);
          std::error_code ec;
          return home.folder && fs::is_regular_file(*vault / *home.folder / map / "CHARTER.md", ec);
        }};
    services::WakeupRequest request;
    request.at = *params.at;
    request.repeat = params.repeat.value_or("");
    request.cadence = params.cadence.value_or("");
    request.map = params.map;
    request.instruction = params.instruction.value_or("");
    request.created_by = params.created_by;
    auto booked = services::schedule_wakeup(*vault, base::Edition::Tallyfern, request, services::local_now(), checks);
    if (!booked) return std::unexpected(invalid(booked.error().message()));
    if (params.reason) {
      auto stored = services::schedule_wakeup_with_reason(*vault, *booked, *params.reason);
      if (!stored) return std::unexpected(invalid(stored.error().message()));
      booked = std::move(*stored);
    }
    return json_reply("scheduled", wakeup_json(*booked));
  }
  if (action == "list") {
    std::vector<models::Wakeup> wakeups = services::read_wakeups(*vault);
    std::sort(wakeups.begin(), wakeups.end(),
              [](const auto& a, const auto& b) { return std::tie(a.at, a.id) < std::tie(b.at, b.id); });
    json::Value list = json::Value::array();
    for (const models::Wakeup& w : wakeups) list.push_back(wakeup_json(w));
    return json_reply("wakeups", list);
  }
  if (action == "cancel") {
    const std::string id = params.id ? std::string(base::trim(*params.id)) : std::string();
    if (id.empty()) return std::unexpected(invalid("`cancel` needs the wake-up's `id` (from `action: list`)"));
    auto cancelled = services::cancel_wakeup(*vault, id);
    if (!cancelled) return std::unexpected(invalid(cancelled.error().message()));
    return json_reply("cancelled", wakeup_json(*cancelled));
  }
  return std::unexpected(invalid("`action: " + action + "` is add, list or cancel"));
}

}  // namespace qm::mcp::handlers
