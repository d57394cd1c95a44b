#include "core-lib/daemon/routes/speech_model_routes.h"

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/routes/route_kit.h"
#include "core-lib/integrations/transcription/model_download.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/runtime/background.h"
#include "core-lib/services/config/config_service.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "core/models/speech_models.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace {

constexpr std::string_view kSpeechModelRoutesLog = "quillmoor::daemon::server";

// The model's state, or the configuration's failure.
std::expected<models::WhisperModelReply, json::Value> model_state() {
  auto config = config::load_config();
  if (!config) return std::unexpected(api_failure("config load failed: " + config.error().display()));
  const auto choice = integrations::transcription::choose_speech_model(config->whisper_model);
  auto ready = models::resolve_speech_model_file(choice.used);
  const auto download = models::speech_model_download_state(choice.used);
  models::WhisperModelReply reply{
      .bytes_expected = download.bytes_expected,
      .bytes_present = download.bytes_present,
      .model = choice.used,
      // A model the program carries needs no
      // download: the engine copies it in on
      // first use.
      .ready = (ready && *ready) || integrations::transcription::model_ships_with_program(choice.used)};
  if (choice.notice) {
    reply.configured_model = choice.configured;
    reply.notice = *choice.notice;
  }
  return reply;
}

void prefetch_speech_model(std::string model) {
  auto path = integrations::transcription::ensure_model_downloaded(model);
  if (path)
    log::info(kSpeechModelRoutesLog, "models/whisper/prefetch: '{}' ready at {}", model, base::display_path(*path));
  else
    log::warn(kSpeechModelRoutesLog, "models/whisper/prefetch: '{}' failed: {}", model, path.error().display());
}

}  // namespace

http::Reply handle_models_whisper_status() {
  auto state = model_state();
  return json_value_reply(state ? codec::to_json_value(*state) : std::move(state.error()));
}

http::Reply handle_models_whisper_prefetch() {
  auto state = model_state();
  if (!state) return json_value_reply(std::move(state.error()));
  if (!state->ready) runtime::spawn_blocking([model = state->model] { prefetch_speech_model(model); });
  state->started = !state->ready;
  return json_value_reply(codec::to_json_value(*state));
}

namespace {

http::Endpoint blocking_model_endpoint(http::Reply (*handle)()) {
  http::Endpoint e{[handle](http::Request&) { return handle(); }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kSpeechModel[] = {
    {http::Method::get, models::routes::kModelsWhisperStatusView.path,
     [](const HandlerContext&) { return blocking_model_endpoint(handle_models_whisper_status); }},
    {http::Method::post, models::routes::kWhisperPrefetch.path,
     [](const HandlerContext&) { return blocking_model_endpoint(handle_models_whisper_prefetch); }},
};

}  // namespace

std::span<const RouteRow> speech_model_routes() { return kSpeechModel; }

}  // namespace qm::daemon
