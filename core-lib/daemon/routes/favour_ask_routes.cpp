#include "core-lib/daemon/routes/favour_ask_routes.h"

#include <chrono>

#include "core-lib/codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/rounds/trigger_job.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/studios/favour_ask_card.h"
#include "core-lib/services/studios/favour_asks.h"
#include "core-lib/services/registry_index/calendar.h"
#include "core-lib/utils/log.h"
#include "core-lib/utils/text.h"

namespace qm::daemon {

namespace {

namespace fs = std::filesystem;
using services::FavourAskState;

constexpr std::string_view kFavourAskRoutesLog = "quillmoor::daemon::favour_ask";

http::Reply answered(bool asked, std::string_view reason) {
  json::Value o = json::Value::object();
  o["asked"] = asked;
  o["ok"] = true;
  o["reason"] = std::string(reason);
  return json_value_reply(o);
}

// A forced ask passes over what only says it was asked or closed already.
FavourAskState forced(FavourAskState state) {
  switch (state) {
    case FavourAskState::closed_outside:
    case FavourAskState::already_asked:
    case FavourAskState::not_closed: return FavourAskState::ask;
    default: return state;
  }
}

FavourAskEffects with_defaults(FavourAskEffects effects) {
  if (!effects.find_agent) effects.find_agent = [] { return agents::find_agent_cli(); };
  if (!effects.round_live)
    effects.round_live = [] {
      auto listed = agents::tmux_session_host()->list_round_sessions();
      return !listed || !listed->empty();
    };
  if (!effects.start_round)
    effects.start_round = [](const fs::path& vault, const std::string& period, const std::string& program) {
      rounds::SpawnRequest request;
      request.vault = vault;
      request.agent_program = program;
      request.period = period;
      rounds::spawn_after_close_round_job(std::move(request));
    };
  return effects;
}

}  // namespace

http::Reply handle_period_close_favour_ask(const models::FavourAskBody& body, const FavourAskEffects& given) {
  if (utils::trim(body.period).empty()) return failure_reply("period is required");
  auto config = config::load_config();
  if (!config) return failure_reply(config.error().display());
  const FavourAskEffects effects = with_defaults(given);
  const fs::path vault(config->quillmoor_path);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  FavourAskState state =
      services::favour_ask_state(*config, vault, body.period, effects.round_live, index::local_date_text(now));
  if (body.force) state = forced(state);
  if (state != FavourAskState::ask) {
    const std::string_view reason = services::favour_ask_state_name(state);
    log::info(kFavourAskRoutesLog, "Favour ask for {} declined: {}", body.period, reason);
    return answered(false, reason);
  }
  if (auto recorded = services::record_favour_ask(vault, body.period, std::nullopt, body.facts, now); !recorded)
    return failure_reply(recorded.error().display());
  if (const auto program = effects.find_agent()) {
    effects.start_round(vault, body.period, *program);
    return answered(true, "ask");
  }
  if (auto card = services::write_fallback_favour_card(vault, body.period, body.facts, body.paying); !card)
    return failure_reply(card.error().display());
  return answered(true, "fallback_no_agent");
}

namespace {

http::Endpoint favour_ask_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request& r) -> http::Reply {
                     auto body = http::read_json_body<models::FavourAskBody>(r);
                     if (!body) return std::move(body.error());
                     return handle_period_close_favour_ask(*body);
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

constexpr RouteRow kFavourAsk[] = {
    {http::Method::post, "/period-close/favour-ask", favour_ask_endpoint},
};

}  // namespace

std::span<const RouteRow> favour_ask_routes() { return kFavourAsk; }

}  // namespace qm::daemon
