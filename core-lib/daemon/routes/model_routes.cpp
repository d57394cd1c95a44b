#include "core-lib/daemon/routes/model_routes.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see gpu_scheduler_loop.cpp
#endif

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <expected>
#include <boost/asio/use_future.hpp>
#include <fmt/core.h>

#include "codec/codec.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/verify/caption_check.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/daemon/state/local_model_server.h"
#include "core-lib/daemon/routes/state_view.h"
#include "core-lib/integrations/ollama/ollama_client.h"
#include "core-lib/integrations/ollama/ollama_sidecar.h"
#include "core-lib/runtime/background.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/model_defaults.h"
#include "core/models/settings_bodies.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace asio = boost::asio;
namespace ollama = integrations::ollama;

namespace {

constexpr std::string_view kModelRoutesLog = "quillmoor::daemon::server";

std::string loopback_base_url() { return fmt::format("http://localhost:{}", ollama::ollama_port()); }

json::Value config_failure(const Error& error) {
  json::Object o;
  o["ok"] = json::Value(false);
  o["error"] = json::Value("config load failed: " + error.display());
  return json::Value(std::move(o));
}

}  // namespace

json::Value restart_vlm_sidecar(DaemonState& state) {
  auto config = config::load_config();
  if (!config) return config_failure(config.error());
  std::shared_ptr<SwiftLmSidecar> held;
  {
    auto slot = state.swiftlm_sidecar.blocking_write();
    held.swap(*slot);
    // Stopped under the slot's lock, so a second restart finds it empty.
    if (held) (void)ollama::stop_swiftlm_sidecar(*held);
  }
  held.reset();
  state.swiftlm_warming.exchange(false);
  return codec::to_json_value(
      models::VlmRestartReply{.backend = config->vlm_backend == models::VlmBackend::swiftlm ? "Swiftlm" : "Ollama"});
}

void dreamer_model_prefetch_job(const std::string& model) {
  ollama::OllamaClient client(loopback_base_url());
  if (auto pulled = client.pull_model(model, "dreamer"); pulled)
    log::info(kModelRoutesLog, "models/dreamer/prefetch: '{}' ready", model);
  else
    log::warn(kModelRoutesLog, "models/dreamer/prefetch: '{}' failed: {}", model, pulled.error().display());
}

void vlm_model_pull_job(ollama::OllamaClient& client, const std::string& model) {
  if (auto pulled = client.pull_model(model, "vlm"); !pulled)
    log::warn(kModelRoutesLog, "vlm/model-pull-consent: pull of '{}' failed: {}", model, pulled.error().display());
}

void vlm_sidecar_restart_job(std::shared_ptr<DaemonState> state) {
  runtime::spawn_blocking([state = std::move(state)] { (void)restart_vlm_sidecar(*state); });
}

bool model_is_listed(const std::vector<std::string>& listed, const std::string& model) {
  for (const std::string& name : listed) {
    if (name == model) return true;
    std::string bare = name;
    for (std::size_t at; (at = bare.find(":latest")) != std::string::npos;) bare.erase(at, 7);
    if (bare == model) return true;
  }
  return false;
}

namespace {

// The common start of the two dreamer routes: the reply when they do not
// apply (or the configuration is unreadable), else the trimmed model name
// once the local model server has been asked to run.
std::expected<std::string, json::Value> dreamer_model(const std::shared_ptr<DaemonState>& state, asio::io_context* io,
                                                      bool prefetch) {
  auto config = config::load_config();
  if (!config) return std::unexpected(config_failure(config.error()));
  if (config->claude_backend != models::ClaudeBackend::ollama_local) {
    json::Object o;
    o["ok"] = json::Value(true);
    o["applies"] = json::Value(false);
    o["backend"] = json::Value(std::string(codec::word_of(config->claude_backend)));
    if (prefetch) o["started"] = json::Value(false);
    return std::unexpected(json::Value(std::move(o)));
  }
  if (io != nullptr) {
    // Its outcome is not looked at: a server that does not start shows as a
    // list that cannot be read, or a pull that fails in the log.
    asio::co_spawn(io->get_executor(), start_ollama_on_demand(state), asio::use_future).wait();
  }
  return std::string(base::trim(config->claude_ollama_model));
}

json::Value dreamer_status(const std::shared_ptr<DaemonState>& state, asio::io_context* io) {
  auto model = dreamer_model(state, io, false);
  if (!model) return std::move(model.error());
  json::Object o;
  o["applies"] = json::Value(true);
  o["model"] = json::Value(*model);
  if (model->empty()) {
    o["ok"] = json::Value(false);
    o["ready"] = json::Value(false);
    o["why"] =
        json::Value(std::string("No local model is set for this Mac \u2014 it may not have enough memory for one."));
    return json::Value(std::move(o));
  }
  ollama::OllamaClient client(loopback_base_url());
  auto listed = client.list_models();
  o["ok"] = json::Value(true);
  if (!listed) {
    o["ready"] = json::Value();
    o["why"] = json::Value("could not ask ollama: " + listed.error().display());
  } else {
    o["ready"] = json::Value(model_is_listed(*listed, *model));
    o["why"] = json::Value();
  }
  return json::Value(std::move(o));
}

json::Value dreamer_prefetch(const std::shared_ptr<DaemonState>& state, asio::io_context* io) {
  auto model = dreamer_model(state, io, true);
  if (!model) return std::move(model.error());
  json::Object o;
  o["applies"] = json::Value(true);
  o["model"] = json::Value(*model);
  if (model->empty() || models::is_ollama_cloud_model(*model)) {
    o["ok"] = json::Value(false);
    o["started"] = json::Value(false);
    o["why"] = json::Value(std::string("There is no local model to fetch for this Mac."));
    return json::Value(std::move(o));
  }
  runtime::spawn_blocking([name = *model] { dreamer_model_prefetch_job(name); });
  o["ok"] = json::Value(true);
  o["started"] = json::Value(true);
  return json::Value(std::move(o));
}

json::Value model_pull_consent(const std::shared_ptr<DaemonState>& state, const models::VlmModelPullConsentBody& body) {
  auto config = config::load_config();
  if (!config) return config_failure(config.error());
  auto saved = config::update_config([&body](models::AppConfig& c) {
    c.vlm_model_pull_consent = body.granted;
    return true;
  });
  if (!saved) {
    json::Object o;
    o["ok"] = json::Value(false);
    o["error"] = json::Value("config save failed: " + saved.error().display());
    return json::Value(std::move(o));
  }
  config = std::move(saved);
  if (body.granted) {
    if (config->vlm_backend == models::VlmBackend::ollama) {
      auto client = std::make_shared<ollama::OllamaClient>(ollama::ollama_base_url());
      runtime::spawn_blocking([client, model = config->vlm_model] { vlm_model_pull_job(*client, model); });
    }
    // SwiftLM does not run here; the restart only clears what a warm-up left.
    vlm_sidecar_restart_job(state);
  }
  json::Object o;
  o["granted"] = json::Value(body.granted);
  o["model"] = json::Value(config->vlm_model);
  o["ok"] = json::Value(true);
  return json::Value(std::move(o));
}

template <json::Value (*View)(const std::shared_ptr<DaemonState>&, asio::io_context*)>
http::Endpoint dreamer_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state, io = context.io](http::Request&) -> http::Reply {
    if (!state) return http::Reply::empty(503);
    return json_value_reply(View(state, io));
  }};
  e.blocking = true;
  return e;
}

http::Endpoint consent_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request& r) -> http::Reply {
                     if (!state) return http::Reply::empty(503);
                     auto body = http::read_json_body<models::VlmModelPullConsentBody>(r);
                     if (!body) return std::move(body.error());
                     return json_value_reply(model_pull_consent(state, *body));
                   },
                   http::BodyUse::json};
  e.blocking = true;
  return e;
}

http::Endpoint verify_caption_endpoint(const HandlerContext& context) {
  http::Endpoint e{[state = context.state](http::Request&) -> http::Reply {
    if (!state) return http::Reply::empty(503);
    return handle_verify_caption(*state);
  }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kModels[] = {
    {http::Method::post, "/verify/caption", verify_caption_endpoint},
    {http::Method::post, models::routes::kVlmRestart.path, state_view_endpoint<restart_vlm_sidecar>},
    {http::Method::get, "/models/dreamer/status", dreamer_endpoint<dreamer_status>},
    {http::Method::post, "/models/dreamer/prefetch", dreamer_endpoint<dreamer_prefetch>},
    {http::Method::post, "/vlm/model-pull-consent", consent_endpoint},
};

}  // namespace

std::span<const RouteRow> model_routes() { return kModels; }

}  // namespace qm::daemon
