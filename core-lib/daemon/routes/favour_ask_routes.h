// POST /period-close/favour-ask: after a period was closed, whether to ask
// the person a favour now and, when so, the asking: the ask is recorded in
// the asks ledger and an "after-close" round asks it, or, with no coding
// agent installed, a question card written from fixed texts.
//
//   {"period":"2026-03","facts":{"questions_asked":3},"paying":false,"force":false}
//   -> {"asked":true,"ok":true,"reason":"ask"}          (a round was started)
//   -> {"asked":true,"ok":true,"reason":"fallback_no_agent"}
//   -> {"asked":false,"ok":true,"reason":"not_fennick"} (and the other refusals)
//   -> {"error":"...","ok":false}
// Every reply has status 200.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core/models/bookkeeping_bodies.h"

namespace qm::daemon {

// What the handler asks of the world; the real ones when left empty.
struct FavourAskEffects {
  std::function<std::optional<std::string>()> find_agent = nullptr;
  // Whether a round session runs (a failed listing counts as yes).
  std::function<bool()> round_live = nullptr;
  // Starts the after-close round in the background.
  std::function<void(const std::filesystem::path& vault, const std::string& period, const std::string& program)>
      start_round = nullptr;
};

std::span<const RouteRow> favour_ask_routes();

http::Reply handle_period_close_favour_ask(const models::FavourAskBody& body, const FavourAskEffects& effects = {});

// POST /fennick/asks/silence: the person's switch for favour asks; a reason
// left out or blank is recorded as "user".
//   {"silenced":true,"reason":"too many"} -> {"ok":true,"silenced":true}
http::Reply handle_fennick_asks_silence(const models::AsksSilenceBody& body);

}  // namespace qm::daemon
