#include "core-lib/mcp/handlers/daemon_requests.h"

#include <fmt/core.h>

#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/daemon/sidecar.h"
#include "core-lib/mcp/handlers/support.h"
#include "base/http_client.h"
#include "platform/system.h"

namespace qm::mcp::handlers {

std::string daemon_error_text() {
  constexpr std::string_view name = "Tallyfern";
  return fmt::format(
      "No {0} daemon answered for this vault within 5 seconds. Either {0} is not open (`quillmoor_daemon app start`), "
      "or it is busy: try again in a moment. If {0} is running in another {1} account, its daemon serves that "
      "account's vault and cannot be used from here.",
      name, platform::kOsWord);
}

Result<std::uint16_t> locate_vault_daemon() {
  std::optional<std::uint16_t> port;
  bool finished = false;
  std::thread probe([&] {
    try {
      port = daemon::find_vault_daemon_port();
      finished = true;
    } catch (...) {}
  });
  probe.join();
  if (!finished || !port) return fail(daemon_error_text());
  return *port;
}

Result<DaemonReply> send_daemon_json_request(const std::string& url, std::string_view method,
                                             const std::optional<json::Value>& body,
                                             std::chrono::milliseconds timeout) {
  base::HttpClient client({.connect_timeout = std::nullopt, .timeout = timeout});
  const base::HttpRequest request =
      method == "GET" ? base::HttpRequest::get(url)
                      : base::HttpRequest::json("POST", url, json::to_text(body.value_or(json::Value::object())));
  Result<base::HttpResponse> sent = client.send(request);
  if (!sent)
    return fail(fmt::format("The app is not answering at {}: {}. Is it running?", url, sent.error().display()));
  DaemonReply reply{sent->status(), {}};
  reply.body = sent->text().value_or(std::string());
  return reply;
}

ToolAnswer local_llm_answer(const Result<DaemonReply>& sent) {
  if (!sent) return tool_error(sent.error().message());
  if (sent->status == 404)
    return tool_error("This app's daemon has no /local-llm routes: it is older than the local-model idle unload.");
  if (sent->status != 200) return tool_error(fmt::format("The app answered {}: {}", sent->status, sent->body));
  Result<json::Value> value = json::parse(sent->body);
  return reply(pretty_json(value ? *value : json::Value(sent->body)));
}

ToolAnswer spawn_local_llm_status_thread(std::string_view method, std::string_view path,
                                         const std::optional<json::Value>& body) {
  auto port = locate_vault_daemon();
  if (!port) return std::unexpected(internal_error(port.error().message()));
  const std::string url = fmt::format("http://127.0.0.1:{}{}", *port, path);
  std::optional<Result<DaemonReply>> result;
  std::thread request([&] {
    try {
      result = send_daemon_json_request(url, method, body, kDaemonRequestTimeout);
    } catch (...) {}
  });
  request.join();
  if (!result) return std::unexpected(internal_error("local_llm thread panicked"));
  return local_llm_answer(*result);
}

}  // namespace qm::mcp::handlers
