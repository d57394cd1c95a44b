#include "core-lib/daemon/routes/speech_model_routes.h"

#include "core-lib/codec/json_writer.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/integrations/transcription/model_download.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/runtime/background.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/utils/fs_error.h"
#include "core-lib/utils/log.h"
#include "core/models/speech_models.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kSpeechModelRoutesLog = "quillmoor::daemon::server";

// The model state object, or the configuration's failure.
std::expected<json::Object, json::Object> model_state(std::string& model) {
  auto config = config::load_config();
  if (!config) {
    json::Object o;
    o["error"] = "config load failed: " + config.error().display();
    o["ok"] = false;
    return std::unexpected(std::move(o));
  }
  const auto choice = integrations::transcription::choose_speech_model(config->whisper_model);
  model = choice.used;
  auto ready = models::resolve_speech_model_file(model);
  const auto download = models::speech_model_download_state(model);
  json::Object o;
  o["bytes_expected"] = download.bytes_expected ? json::Value(*download.bytes_expected) : json::Value();
  o["bytes_present"] = download.bytes_present;
  if (choice.notice) {
    o["configured_model"] = choice.configured;
    o["notice"] = *choice.notice;
  }
  o["model"] = model;
  o["ok"] = true;
  o["ready"] = ready && *ready;
  return o;
}

void prefetch_speech_model(std::string model) {
  auto path = integrations::transcription::ensure_model_downloaded(model);
  if (path) log::info(kSpeechModelRoutesLog, "models/whisper/prefetch: '{}' ready at {}", model, utils::display_path(*path));
  else log::warn(kSpeechModelRoutesLog, "models/whisper/prefetch: '{}' failed: {}", model, path.error().display());
}

}  // namespace

http::Reply handle_models_whisper_status() {
  std::string model;
  auto state = model_state(model);
  return json_value_reply(state ? std::move(*state) : std::move(state.error()));
}

http::Reply handle_models_whisper_prefetch() {
  std::string model;
  auto state = model_state(model);
  if (!state) return json_value_reply(std::move(state.error()));
  const bool ready = state->at("ready").as_bool();
  if (!ready) runtime::spawn_blocking([model] { prefetch_speech_model(model); });
  (*state)["started"] = !ready;
  return json_value_reply(std::move(*state));
}

namespace {

http::Endpoint blocking_model_endpoint(http::Reply (*handle)()) {
  http::Endpoint e{[handle](http::Request&) { return handle(); }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kSpeechModel[] = {
    {http::Method::get, models::routes::kModelsWhisperStatusView.path, [](const HandlerContext&) { return blocking_model_endpoint(handle_models_whisper_status); }},
    {http::Method::post, models::routes::kWhisperPrefetch.path, [](const HandlerContext&) { return blocking_model_endpoint(handle_models_whisper_prefetch); }},
};

}  // namespace

std::span<const RouteRow> speech_model_routes() { return kSpeechModel; }

}  // namespace qm::daemon
