#include "core-lib/daemon/routes/agent_account_routes.h"

#include <fmt/format.h>

#include <cerrno>
#include <optional>
#include <string>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "codec/read_failure.h"
#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/daemon/http/body_reader.h"
#include "core-lib/daemon/routes/json_reply.h"
#include "core-lib/integrations/agents/agent_program.h"
#include "core-lib/integrations/agents/claude_state.h"
#include "core-lib/integrations/agents/codex_home.h"
#include "core-lib/integrations/agents/session_host.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/config/config_update.h"
#include "core-lib/services/consent/consent_gate.h"
#include "core-lib/services/vault/vault_paths.h"
#include "base/log.h"
#include "base/paths.h"
#include "core/models/model_defaults.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "core/models/daemon_routes.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAgentAccountRoutesLog = "quillmoor::daemon::server";

using models::AgentHarnessKind;

// A JSON object file's state: false when the file is missing; unknown (none)
// when it cannot be read, is not JSON or not an object; else the object.
struct ObjectFile {
  bool missing = false;
  std::optional<json::Value> object;
};

ObjectFile read_object_file(const fs::path& path) {
  auto text = platform::read_file(path);
  if (!text) return {text.error().os_error() == ENOENT, std::nullopt};
  auto value = codec::read_from_text<json::Value>(*text);
  if (!value || !value->is_object()) return {};
  return {false, std::move(*value)};
}

std::optional<bool> claude_sign_in_state() {
  auto path = agents::claude_state_path();
  if (!path) return std::nullopt;
  const ObjectFile file = read_object_file(*path);
  if (file.missing) return false;
  if (!file.object) return std::nullopt;
  const json::Value* account = file.object->find("oauthAccount");
  return account && account->is_object();
}

std::optional<bool> codex_sign_in_state() {
  auto home = agents::codex_home_dir();
  if (!home) return std::nullopt;
  const ObjectFile file = read_object_file(*home / "auth.json");
  if (file.missing) return false;
  if (!file.object) return std::nullopt;
  return agents::auth_value_signed_in(*file.object);
}

std::string_view engine_word(AgentHarnessKind kind) { return kind == AgentHarnessKind::codex ? "codex" : "claude"; }

json::Value claude_plan(const agents::ClaudeAccount& account) {
  if (!account.plan) return {};
  return std::holds_alternative<agents::PaidPlan>(*account.plan) ? json::Value("paid") : json::Value("none");
}

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

bool agent_signed_out(AgentHarnessKind kind) {
  if (kind == AgentHarnessKind::codex) return agents::codex_signed_in() != agents::SignInState::signed_in;
  return !agents::read_claude_account();
}

}  // namespace

json::Value handle_claude_prepare() {
  agents::ensure_claude_project_state(base::agent_cwd_dir());
  if (auto config = config::load_config(); config && !config->quillmoor_path.empty()) {
    agents::ensure_claude_project_state(config->quillmoor_path);
  }
  return codec::to_json_value(models::DoneReply{});
}

json::Value handle_agent_engines() {
  models::AgentEnginesReply reply{.claude_signed_in = claude_sign_in_state(), .codex_signed_in = codex_sign_in_state()};
  if (auto config = config::load_config()) {
    reply.engine = std::string(engine_word(config->agent_harness));
    reply.chosen = config->agent_harness_chosen;
  }
  const std::optional<bool>& claude = reply.claude_signed_in;
  const std::optional<bool>& codex = reply.codex_signed_in;
  std::string_view choice = "ask";
  if (!claude || !codex)
    choice = "waiting";
  else if (*claude && !*codex)
    choice = "claude";
  else if (!*claude && *codex)
    choice = "codex";
  reply.choice = std::string(choice);
  return codec::to_json_value(reply);
}

json::Value handle_agent_account() {
  models::AgentAccountReply reply;
  if (agents::agent_harness() == AgentHarnessKind::codex) {
    reply.engine = "codex";
    if (auto account = agents::read_codex_account()) {
      reply.signed_in = true;
      reply.account_email = optional_text(account->email);
      reply.account_plan = optional_text(agents::codex_plan_tier(*account));
    } else {
      reply.signed_in = agents::codex_signed_in() == agents::SignInState::signed_in;
    }
    return codec::to_json_value(reply);
  }
  reply.engine = "claude";
  if (auto account = agents::read_claude_account()) {
    reply.signed_in = true;
    reply.account_email = optional_text(account->email);
    reply.account_plan = claude_plan(*account);
  }
  return codec::to_json_value(reply);
}

json::Value handle_agent_setup_state() {
  models::AgentSetupStateReply reply;
  if (agents::agent_harness() == AgentHarnessKind::codex) {
    if (auto home = agents::codex_home_dir()) {
      const fs::path auth = *home / "auth.json";
      std::error_code ec;
      (void)fs::status(auth, ec);
      reply.file_present = !ec;
      reply.onboarding_complete = reply.oauth_present = agents::auth_file_signed_in(auth);
    }
    reply.engine = "codex";
  } else {
    if (auto path = agents::claude_state_path()) {
      if (auto text = platform::read_file(*path)) {
        if (auto state = codec::read_from_text<json::Value>(*text)) {
          reply.file_present = true;
          const json::Value* done = state->find("hasCompletedOnboarding");
          reply.onboarding_complete = done && done->is_bool() && done->as_bool();
          const json::Value* account = state->find("oauthAccount");
          reply.oauth_present = account && account->is_object();
        }
      }
    }
    reply.engine = "claude";
  }
  return codec::to_json_value(reply);
}

json::Value handle_consent() {
  models::ConsentReply reply;
  if (auto config = config::load_config()) {
    const fs::path vault = config->quillmoor_path;
    services::settle_consent_card(vault);
    reply.answered = services::browser_handover_accepted(vault);
  }
  return codec::to_json_value(reply);
}

json::Value handle_agent_sign_out(std::chrono::milliseconds limit) {
  const AgentHarnessKind kind = agents::agent_harness();
  const bool codex = kind == AgentHarnessKind::codex;
  auto program = codex ? agents::resolve_program("codex") : agents::find_claude_cli();
  if (!program) return api_failure(codex ? "Codex is not installed" : "Claude Code is not installed");

  platform::SpawnOptions command;
  command.program = *program;
  command.args = codex ? std::vector<std::string>{"logout"} : std::vector<std::string>{"auth", "logout"};
  // The sign-in the sessions' agent uses is the one signed out, in the
  // folder the state is then read from again.
  if (const auto folder = codex ? agents::codex_home_dir() : agents::claude_config_folder())
    command.env.emplace_back(codex ? "CODEX_HOME" : "CLAUDE_CONFIG_DIR", folder->string());
  command.out = platform::Stdio::null;
  command.err = platform::Stdio::null;
  auto child = platform::Child::spawn(command);
  if (!child) return api_failure(child.error().display());
  auto status = child->wait_for(limit);
  if (!status) {
    // The command may still finish its work; it is left to run on.
    child->detach();
    return api_failure(codex ? "codex logout did not finish in 20 s" : "claude auth logout did not finish in 20 s");
  }
  const bool signed_out = agent_signed_out(kind);
  const std::string exit = status->signal ? fmt::format("signal {}", status->signal) : std::to_string(status->code);
  log::info(kAgentAccountRoutesLog, "{}: status={} signed_out={}", codex ? "[codex] logout" : "[claude] auth logout",
            exit, signed_out);
  return codec::to_json_value(models::SignOutReply{.ok = signed_out || status->success(), .signed_out = signed_out});
}

json::Value handle_agent_engine(AgentHarnessKind requested) {
  auto config = config::load_config();
  if (!config) return api_failure(config.error().display());
  if (requested != config->agent_harness && agents::session_host_found()) {
    auto sessions = agents::tmux_session_host()->list_round_sessions();
    if (!sessions) return api_failure(sessions.error().display());
    if (!sessions->empty()) return api_failure(std::string(kEngineSwitchRefused));
  }
  auto saved = config::update_config([requested](models::AppConfig& c) {
    c.agent_harness = requested;
    c.agent_harness_chosen = true;
    return true;
  });
  if (!saved) return api_failure(saved.error().display());
  return codec::to_json_value(models::AgentEngineReply{.engine = std::string(engine_word(requested))});
}

json::Value handle_defaults_recommend(const models::DefaultsRecommendBody& body) {
  const models::ModelDefaults defaults = models::recommend_model_defaults(body.ram_gb, body.arch);
  // The record's JSON form, as an object whose keys come out sorted.
  auto value = codec::read_from_text<json::Value>(codec::to_json_text(defaults));
  return value ? std::move(*value) : json::Value::object();
}

namespace {

// The engine's body is a bare word, or a one-key object naming it. Its
// reader stops at any other value as if the text were not JSON; a body that
// is well-formed JSON all the same is refused for its type, 422, as the
// record routes refuse a value of the wrong shape.
http::Reply engine_body_refusal(http::Reply refusal, const http::Request& request) {
  if (refusal.status != 400) return refusal;
  auto text = http::body_text(request);
  if (!text) return refusal;
  auto value = json::parse(*text);
  if (!value) return refusal;
  std::string found;
  switch (value->kind()) {
    case json::Kind::null:
      found = codec::found::null();
      break;
    case json::Kind::boolean:
      found = codec::found::boolean(value->as_bool());
      break;
    case json::Kind::u64:
      found = codec::found::integer(value->as_u64());
      break;
    case json::Kind::i64:
      found = codec::found::integer(value->as_i64());
      break;
    case json::Kind::f64:
      found = codec::found::floating(value->as_f64());
      break;
    case json::Kind::array:
      found = codec::found::sequence();
      break;
    case json::Kind::object:
      found = codec::found::map();
      break;
    case json::Kind::string:
      return refusal;
  }
  // Where the reader stopped, as its refusal says.
  const std::string_view said = refusal.body;
  const std::size_t at = said.rfind(" at line ");
  const std::string_view where = at == std::string_view::npos ? std::string_view() : said.substr(at);
  return http::Reply::text(std::string(http::kJsonShapeRefused) +
                               codec::invalid_type(found, "string or map with a single key") + std::string(where),
                           422);
}

template <json::Value (*Handle)()>
http::Endpoint blocking() {
  http::Endpoint e{[](http::Request&) { return json_value_reply(Handle()); }};
  e.blocking = true;
  return e;
}

http::Endpoint sign_out_endpoint(const HandlerContext&) {
  http::Endpoint e{[](http::Request&) { return json_value_reply(handle_agent_sign_out()); }};
  e.blocking = true;
  return e;
}

constexpr RouteRow kAgentAccount[] = {
    {http::Method::post, models::routes::kClaudePrepare.path,
     [](const HandlerContext&) { return blocking<handle_claude_prepare>(); }},
    {http::Method::get, models::routes::kAgentEnginesView.path,
     [](const HandlerContext&) { return blocking<handle_agent_engines>(); }},
    {http::Method::get, "/claude/account", [](const HandlerContext&) { return blocking<handle_agent_account>(); }},
    {http::Method::get, models::routes::kAgentAccountView.path,
     [](const HandlerContext&) { return blocking<handle_agent_account>(); }},
    {http::Method::get, "/claude/setup-state",
     [](const HandlerContext&) { return blocking<handle_agent_setup_state>(); }},
    {http::Method::get, models::routes::kAgentSetupStateView.path,
     [](const HandlerContext&) { return blocking<handle_agent_setup_state>(); }},
    {http::Method::get, models::routes::kConsentView.path,
     [](const HandlerContext&) { return blocking<handle_consent>(); }},
    {http::Method::post, "/claude/sign-out", sign_out_endpoint},
    {http::Method::post, models::routes::kAgentSignOut.path, sign_out_endpoint},
    {http::Method::post, models::routes::kAgentEngine.path,
     [](const HandlerContext&) {
       http::Endpoint e{[](http::Request& r) -> http::Reply {
                          auto body = http::read_json_body<AgentHarnessKind>(r);
                          if (!body) return engine_body_refusal(std::move(body.error()), r);
                          return json_value_reply(handle_agent_engine(*body));
                        },
                        http::BodyUse::json};
       e.blocking = true;
       return e;
     }},
    {http::Method::post, "/defaults/recommend",
     [](const HandlerContext&) {
       return http::Endpoint{[](http::Request& r) -> http::Reply {
                               auto body = http::read_json_body<models::DefaultsRecommendBody>(r);
                               if (!body) return std::move(body.error());
                               return json_value_reply(handle_defaults_recommend(*body));
                             },
                             http::BodyUse::json};
     }},
};

}  // namespace

std::span<const RouteRow> agent_account_routes() { return kAgentAccount; }

}  // namespace qm::daemon
