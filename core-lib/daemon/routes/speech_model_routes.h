// The speech model's state for the desktop application: whether the
// configured model is on disk and complete and how far its download has come
// (GET /models/whisper/status), and starting that download early
// (POST /models/whisper/prefetch), answered at once.
//
//   http::Reply r = handle_models_whisper_status();
//   // {"bytes_expected":1620000000,"bytes_present":0,"model":"large-v3-turbo","ok":true,"ready":false}
//
// The model is the one transcriptions use: the configured one, or the
// shipped one when the engine cannot run it (then `configured_model` and a
// `notice` tell so).
// Rules: blocking (the configuration and the model file are read); status
// 200 always; a failure is {"error": "config load failed: …", "ok": false}.
#pragma once

#include <span>

#include "core-lib/daemon/http/http_types.h"
#include "core-lib/daemon/routes/route_kit.h"

namespace qm::daemon {

http::Reply handle_models_whisper_status();
// Adds `started`: false when the model is complete already, true when a
// download job was started in the background.
http::Reply handle_models_whisper_prefetch();

// The rows of this family of routes.
std::span<const RouteRow> speech_model_routes();

}  // namespace qm::daemon
