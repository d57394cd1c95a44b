#include "desktop-app/setup/first_work.h"

#include <fmt/format.h>

#include <cstdlib>

#include "codec/codec.h"
#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/services/period_close/period_close_views.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/text.h"
#include "decisions/answer_attachment.h"
#include "desktop-app/screen_kit/app_log.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/setup/demo_sets.h"
#include "desktop-app/screen_kit/screen_helpers.h"
#include "desktop-app/setup/setup_files.h"
#include "desktop-app/daemon_link/vault_folders.h"
#include "desktop-app/daemon_link/vault_settings.h"
#include "platform/error.h"

namespace fs = std::filesystem;

namespace qm::desktop {
namespace {

// The settings an agent reads to run this system's tool server.
struct ToolServerEnv {
  std::string config_dir;
};
struct ToolServer {
  std::vector<std::string> args;
  std::string command;
  ToolServerEnv env;
};
struct ToolServers {
  ToolServer tallyfern;
};
struct ToolServerSettings {
  ToolServers servers;
};

}  // namespace
}  // namespace qm::desktop

namespace qm::codec {
template <>
inline constexpr auto describe<desktop::ToolServerEnv> =
    record<desktop::ToolServerEnv>("ToolServerEnv", field(&desktop::ToolServerEnv::config_dir, "QM_CONFIG_DIR"));
template <>
inline constexpr auto describe<desktop::ToolServer> = record<desktop::ToolServer>(
    "ToolServer", field(&desktop::ToolServer::args, "args"), field(&desktop::ToolServer::command, "command"),
    field(&desktop::ToolServer::env, "env"));
template <>
inline constexpr auto describe<desktop::ToolServers> =
    record<desktop::ToolServers>("ToolServers", field(&desktop::ToolServers::tallyfern, "tallyfern"));
template <>
inline constexpr auto describe<desktop::ToolServerSettings> = record<desktop::ToolServerSettings>(
    "ToolServerSettings", field(&desktop::ToolServerSettings::servers, "mcpServers"));
}  // namespace qm::codec

namespace qm::desktop {

namespace {

const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

bool ok_true(const json::Value& v) {
  const json::Value* ok = member(v, "ok");
  return ok != nullptr && ok->is_bool() && ok->as_bool();
}

std::optional<std::string> text_of(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return std::string(m->as_string().view());
}

// A raw-body POST to the vault's daemon; the status is not looked at.
qm::Result<json::Value> upload(const models::BytesRoute& route, std::string_view query, const std::string& bytes) {
  auto port = app_read_daemon_port(vault_root_dir());
  if (!port) return qm::fail(std::string("no daemon port file"));
  base::HttpRequest request;
  request.method = "POST";
  request.url = daemon_url(*port, std::string(route.path) + std::string(query));
  request.headers.push_back({"Content-Type", "application/octet-stream"});
  request.body = bytes;
  base::HttpClient client({.connect_timeout = route.limit, .timeout = route.limit});
  auto sent = client.send(request);
  if (!sent) return qm::fail(sent.error().display());
  auto text = sent->text();
  if (!text) return qm::fail(text.error().display());
  auto reply = json::parse(*text);
  if (!reply) return qm::fail(reply.error().display());
  return std::move(*reply);
}

template <class Reply>
std::optional<json::Value> daemon_json(const models::GetRoute<Reply>& route) {
  auto text = get_from_daemon(route);
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<json::Value> vault_settings() {
  auto config = read_vault_config();
  if (!config) return std::nullopt;
  return std::move(*config);
}

std::string tool_server_snippet(const fs::path& daemon, const fs::path& vault) {
  const ToolServerSettings settings{
      .servers = {.tallyfern = {.args = {"mcp-server"},
                                .command = daemon.string(),
                                .env = {.config_dir = base::vault_config_dir(vault).string()}}}};
  return codec::to_json_text(settings, json::Layout::pretty);
}

}  // namespace

std::optional<std::string> audio_extension_for_mime(std::string_view mime) {
  std::string type(base::trim(mime.substr(0, mime.find(';'))));
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"audio/webm", "webm"}, {"video/webm", "webm"}, {"audio/ogg", "ogg"},   {"audio/opus", "ogg"},
      {"audio/mpeg", "mp3"},  {"audio/mp4", "m4a"},   {"audio/m4a", "m4a"},   {"audio/x-m4a", "m4a"},
      {"audio/wav", "wav"},   {"audio/wave", "wav"},  {"audio/x-wav", "wav"},
  };
  for (const auto& [name, ext] : kTypes) {
    if (type == name) return std::string(ext);
  }
  return std::nullopt;
}

std::string unsupported_recording_message(std::string_view mime) {
  const std::string_view type = base::trim(mime);
  return "This machine's recorder produced " + (type.empty() ? std::string("an unnamed format") : std::string(type)) +
         ", which I don't know how to file. The clip is kept \u2014 nothing has been thrown away.";
}

std::optional<std::string> demo_nothing_sent_message(std::string_view action) {
  if (!demo_household_if_present(vault_root_dir())) return std::nullopt;
  return std::string(action) + ": this is the made-up household, so nothing is sent";
}

qm::Result<SubmittedClipReply> submit_clip(const std::string& bytes, std::string_view mime, bool answers_setup) {
  if (bytes.empty()) return qm::fail(std::string("nothing was recorded"));
  auto ext = audio_extension_for_mime(mime);
  if (!ext) return qm::fail(unsupported_recording_message(mime));
  std::string query = "?ext=" + percent_encode(*ext);
  if (answers_setup) query += "&answers=" + percent_encode(setup_card_path(vault_root_dir()).string());
  auto reply = upload(models::routes::kTranscriptionRecord, query, bytes);
  if (!reply) return qm::fail(reply.error());
  return SubmittedClipReply{.ext = *ext, .file_path = text_of(*reply, "file_path"), .ok = ok_true(*reply)};
}

qm::Result<AttachedFileReply> attach_file(std::string_view card, std::string_view name, const std::string& bytes,
                                          std::string_view locale) {
  if (auto held = demo_nothing_sent_message("attach_file")) return qm::fail(*held);
  const std::size_t cut = name.find_last_of("/\\");
  const std::string shown(cut == std::string_view::npos ? name : name.substr(cut + 1));
  if (auto problem = decisions::attachment_problem(shown, bytes.size(), load_ui_words(std::string(locale)))) {
    return qm::fail(*problem);
  }
  auto reply = upload(models::routes::kQuestionAttachment,
                      "?card=" + percent_encode(card) + "&name=" + percent_encode(name), bytes);
  if (!reply) return qm::fail(reply.error());
  if (!ok_true(*reply)) return qm::fail(text_of(*reply, "error").value_or("the file was not saved"));
  append_app_log("attachment", fmt::format("{}: attached {} bytes", card, bytes.size()));
  const json::Value* path = member(*reply, "path");
  return AttachedFileReply{.name = shown, .path = path != nullptr ? *path : json::Value()};
}

EngineGateReply engine_gate_of(const std::optional<json::Value>& setup_state, const std::optional<json::Value>& tools) {
  auto answer = [](bool can_run, std::optional<std::string> line, bool needs_signin) {
    return EngineGateReply{.can_run = can_run, .line = std::move(line), .needs_signin = needs_signin};
  };
  // Missing tools with an install hint decide first.
  std::vector<std::string> hints;
  if (tools) {
    if (const json::Value* list = member(*tools, "tools"); list != nullptr && list->is_array()) {
      for (const json::Value& tool : list->as_array()) {
        if (!tool.is_object() || text_of(tool, "status") != "missing") continue;
        const std::string hint(base::trim(text_of(tool, "install_hint").value_or("")));
        if (!hint.empty()) hints.push_back(hint);
      }
    }
  }
  if (!hints.empty()) {
    std::string command;
    for (const auto& h : hints) command += (command.empty() ? "" : "; ") + h;
    EngineGateReply gate = answer(false, "Claude Code is not installed on this PC, so a close cannot start.", false);
    gate.install_command = command;
    return gate;
  }
  auto fact = [&](std::string_view key) -> std::optional<bool> {
    const json::Value* v = setup_state ? member(*setup_state, key) : nullptr;
    if (v == nullptr || !v->is_bool()) return std::nullopt;
    return v->as_bool();
  };
  const auto file = fact("file_present"), onboarded = fact("onboarding_complete"), oauth = fact("oauth_present");
  if (!file || !onboarded || !oauth) return answer(false, std::nullopt, false);
  if (!*file) return answer(false, "Claude Code has not run on this PC yet, so a close cannot start.", true);
  if (!*onboarded) return answer(false, "Claude Code has not finished its own setup, so a close cannot start.", true);
  if (!*oauth) return answer(false, "Claude Code is not signed in, so a close cannot start.", true);
  return answer(true, std::nullopt, false);
}

EngineGateReply engine_gate() {
  return engine_gate_of(daemon_json(models::routes::kAgentSetupStateView),
                        daemon_json(models::routes::kPrerequisitesView));
}

std::optional<std::uint64_t> engine_download_bytes() {
  const fs::path folder = app_home_dir() / ".claude" / "downloads";
  std::error_code ec;
  std::optional<std::uint64_t> largest;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    const auto status = it->symlink_status(e);
    if (e || !fs::is_regular_file(status)) continue;
    const auto size = it->file_size(e);
    if (e) continue;
    if (!largest || size > *largest) largest = size;
  }
  return largest;
}

qm::Result<std::string> start_first_work() {
  constexpr std::string_view kCadence = "growth-round";
  append_app_log("round", fmt::format("first run handed over: starting a {} round", kCadence));
  auto text = daemon_post_for_text(models::routes::kDreamerTrigger,
                                   models::DreamerTriggerBody{.cadence = std::string(kCadence)});
  if (!text) return qm::fail(std::move(text.error()));
  if (auto started = codec::read_from_text<models::TriggerReply>(*text); started && started->ok)
    return std::string(kCadence);
  const std::string why = refusal_words(*text).value_or("the work did not start");
  append_app_log("round", fmt::format("the {} round did not start: {}", kCadence, why));
  return qm::fail(why);
}

qm::Result<models::AgentEngineReply> change_agent_engine(std::string_view engine) {
  if (engine != "claude" && engine != "codex") return qm::fail(std::string("Unknown AI engine"));
  return daemon_post(models::routes::kAgentEngine,
                     engine == "codex" ? models::AgentHarnessKind::codex : models::AgentHarnessKind::claude);
}

std::optional<std::vector<std::string>> edition_plugin_lines(unsigned edition) {
  // Only this product's own plug-in name is known to this build.
  if (edition != 6) return std::nullopt;
  const char* owner = std::getenv("QM_PLUGIN_MARKETPLACE_OWNER");
  if (owner == nullptr || base::trim(owner).empty()) return std::nullopt;
  const std::string o(base::trim(owner));
  return std::vector<std::string>{"/plugin marketplace add " + o + "/plugins", "/plugin install tallyfern@" + o};
}

SessionsPageReply sessions_page() {
  const fs::path vault = vault_root_dir();
  auto settings = vault_settings();
  auto daemon = find_daemon_exe();
  SessionsPageReply page{
      .agent_harness = read_agent_harness_setting() == AgentHarness::codex ? "codex" : "claude",
      .backend = settings ? text_of(*settings, "claude_backend") : std::nullopt,
      .mcp = daemon ? std::optional<std::string>(tool_server_snippet(*daemon, vault)) : std::nullopt,
      .mcp_path = vault.string(),
      .plugin = edition_plugin_lines(6),
      .vault = vault.string(),
  };
  for (const auto& run : services::list_period_close_runs(vault)) {
    const std::string period(base::trim(run.period));
    if (run.status != "done" || period.empty()) continue;
    if (!page.last_close || run.period >= *page.last_close) page.last_close = run.period;
  }
  return page;
}

}  // namespace qm::desktop
