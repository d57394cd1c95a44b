#include <chrono>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "core-lib/mcp/handlers/daemon_requests.h"
#include "core-lib/mcp/handlers/index_access.h"
#include "base/http_client.h"

namespace qm::mcp::handlers {

namespace {

constexpr std::chrono::seconds kRescanTimeout{35};
constexpr std::string_view kAppName = "Tallyfern";

}  // namespace

std::string voice_memos_rescan_note(const RescanOutcome& outcome) {
  if (outcome.error)
    return fmt::format(
        "Note: {0} is not running for this vault and could not be started ({1}), so recent recordings may be "
        "missing. Open {0} and ask again.",
        kAppName, *outcome.error);
  std::vector<std::string> parts;
  if (outcome.opened_app) parts.push_back(fmt::format("{} was not running; I opened it in the background", kAppName));
  if (outcome.rescanned)
    parts.emplace_back("checked Apple Voice Memos for new recordings just now (new ones are queued for transcription)");
  else if (outcome.detail)
    parts.push_back(*outcome.detail);
  if (parts.empty()) return {};
  return fmt::format("Note: {}.", fmt::join(parts, "; "));
}

RescanOutcome rescan_voice_memos_via_app() {
  RescanOutcome out;
  auto port = locate_vault_daemon();
  if (!port) {
    // No desktop application here could bring the daemon up.
    out.error = std::getenv("QM_CONFIG_DIR") != nullptr
                    ? "this vault is not the app's primary vault, so opening the app would not start it"
                    : "the desktop app that starts it is not installed on this computer";
  } else {
    const std::string url = fmt::format("http://127.0.0.1:{}/voice-memos/rescan", *port);
    auto sent = send_daemon_json_request(url, "POST", std::nullopt, kRescanTimeout);
    if (!sent) {
      out.detail = fmt::format("the Voice Memos rescan failed ({})", sent.error().message());
    } else if (sent->status == 404) {
      // An older daemon without the route: nothing to say.
    } else if (sent->status < 200 || sent->status > 299) {
      out.detail = fmt::format("the Voice Memos rescan answered HTTP {}", base::http_status_text(sent->status));
    } else {
      const json::Value answer = json::parse(sent->body).value_or(json::Value());
      const json::Value* ran = answer.is_object() ? answer.find("ran") : nullptr;
      const json::Value* completed = answer.is_object() ? answer.find("completed") : nullptr;
      if (ran && ran->is_bool() && !ran->as_bool()) {
        // The daemon has no watcher to run: nothing to say.
      } else if (completed && completed->is_bool() && completed->as_bool()) {
        out.rescanned = true;
      } else {
        out.detail = "a Voice Memos scan was started but had not finished after 30 s";
      }
    }
  }
  out.note = voice_memos_rescan_note(out);
  return out;
}

}  // namespace qm::mcp::handlers
