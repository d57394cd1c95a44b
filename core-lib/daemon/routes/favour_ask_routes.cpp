#include "core-lib/daemon/routes/favour_ask_routes.h"

#include <chrono>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_endpoints.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/integrations/rounds/trigger_job.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/studios/favour_ask_card.h"
#include "core-lib/services/studios/favour_ask_switch.h"
#include "core-lib/services/studios/favour_asks.h"
#include "core-lib/services/registry_index/calendar.h"
#include "base/log.h"
#include "base/text.h"
#include "codec/codec.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

namespace fs = std::filesystem;
using services::FavourAskState;

constexpr std::string_view kFavourAskRoutesLog = "quillmoor::daemon::favour_ask";

http::Reply answered(bool asked, std::string_view reason) {
  return json_value_reply(codec::to_json_value(models::FavourAskReply{.asked = asked, .reason = std::string(reason)}));
}

// A forced ask passes over what only says it was asked or closed already.
FavourAskState forced(FavourAskState state) {
  switch (state) {
    case FavourAskState::closed_outside:
    case FavourAskState::already_asked:
    case FavourAskState::not_closed:
      return FavourAskState::ask;
    default:
      return state;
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
  if (base::trim(body.period).empty()) return failure_reply("period is required");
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

http::Reply handle_fennick_asks_silence(const models::AsksSilenceBody& body) {
  auto config = config::load_config();
  if (!config) return failure_reply(config.error().message());
  // Without a vault the ledger would land in the daemon's working folder.
  if (config->quillmoor_path.empty()) return failure_reply("no vault");
  const std::string_view given = body.reason ? base::trim(*body.reason) : std::string_view();
  const std::string_view reason = given.empty() ? std::string_view("user") : given;
  if (auto silenced = services::silence_favour_asks(fs::path(config->quillmoor_path), body.silenced, reason); !silenced)
    return failure_reply(silenced.error().message());
  return json_value_reply(codec::to_json_value(models::AsksSilenceReply{.silenced = body.silenced}));
}

namespace {

http::Reply favour_ask(const models::FavourAskBody& body) { return handle_period_close_favour_ask(body); }

constexpr RouteRow kFavourAsk[] = {
    {http::Method::post, models::routes::kFavourAsk.path, reply_body_endpoint<models::FavourAskBody, favour_ask>},
    {http::Method::post, models::routes::kAsksSilence.path,
     reply_body_endpoint<models::AsksSilenceBody, handle_fennick_asks_silence>, http::kDefaultBodyLimit,
     RoundReach::served},
};

}  // namespace

std::span<const RouteRow> favour_ask_routes() { return kFavourAsk; }

}  // namespace qm::daemon
