#include "core-lib/mcp/handlers/daemon_calls.h"

#include <fmt/format.h>

#include <thread>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/mcp/handlers/daemon_requests.h"
#include "base/http_client.h"
#include "base/text.h"

namespace qm::mcp::handlers {

const std::string_view kRequestCaptionsDescription =
    "Asks the running app to caption these photos now (by their photo_uuid), instead of waiting for the caption "
    "queue.";

namespace {

constexpr std::chrono::seconds kTriggerTimeout{30};

}  // namespace

RpcResult<DaemonPost> send_to_vault_daemon(std::string_view path, const json::Value& body,
                                           std::optional<std::chrono::milliseconds> timeout) {
  auto port = locate_vault_daemon();
  if (!port) return std::unexpected(internal_error(port.error().message()));
  DaemonPost post{.url = fmt::format("http://127.0.0.1:{}{}", *port, path)};
  // The request runs on a helper thread, as every daemon request of the tool
  // server does.
  std::optional<Result<base::HttpResponse>> sent;
  std::thread request([&] {
    try {
      base::HttpClient client({.connect_timeout = std::nullopt, .timeout = timeout});
      sent = client.send(base::HttpRequest::json("POST", post.url, json::to_text(body)));
    } catch (...) {}
  });
  request.join();
  if (!sent || !*sent) {
    post.reach_error = sent ? sent->error().display() : std::string("the request failed");
    return post;
  }
  post.status = (*sent)->status();
  post.body = (*sent)->text().value_or(std::string());
  return post;
}

RpcResult<std::string> post_to_vault_daemon(std::string_view path, const json::Value& body,
                                            std::optional<std::chrono::milliseconds> timeout) {
  auto post = send_to_vault_daemon(path, body, timeout);
  if (!post) return std::unexpected(post.error());
  return daemon_answer_text(std::move(*post), path);
}

RpcResult<std::string> daemon_answer_text(DaemonPost post, std::string_view path, int answered_status) {
  if (!post.reach_error.empty()) {
    return std::unexpected(internal_error(
        fmt::format("Daemon not reachable at {}: {} \u2014 is the app running?", post.url, post.reach_error)));
  }
  if ((post.status < 200 || post.status > 299) && post.status != answered_status) {
    return std::unexpected(internal_error(
        fmt::format("Daemon returned {} for {}: {}", base::http_status_text(post.status), path, post.body)));
  }
  return std::move(post.body);
}

ToolAnswer request_round_start(const models::TriggerDreamerParams& params) {
  const std::string cadence = params.cadence.value_or("narrative");
  json::Value body = json::Value::object();
  body["cadence"] = cadence;
  if (params.period && !params.period->empty()) body["period"] = *params.period;
  if (params.note && !base::trim(*params.note).empty()) body["note"] = std::string(base::trim(*params.note));
  if (params.map && !base::trim(*params.map).empty()) body["map"] = std::string(base::trim(*params.map));
  auto text = post_to_vault_daemon("/dreamer/trigger", body, kTriggerTimeout);
  if (!text) return std::unexpected(text.error());
  const json::Value answer = json::parse(*text).value_or(json::Value());
  const json::Value* ok = answer.find("ok");
  if (ok && ok->is_bool() && ok->as_bool()) {
    const json::Value* message = answer.find("message");
    if (message && message->is_string()) return reply(message->as_string());
    return reply(fmt::format("Triggered dreamer cadence '{}'. Daemon: {}", cadence, *text));
  }
  const json::Value* error = answer.find("error");
  if (error && error->is_string()) return tool_error(error->as_string());
  return tool_error(*text);
}

SessionStart read_session_start(const json::Value& result) {
  SessionStart out;
  if (const json::Value* content = result.find("content"); content && content->is_array()) {
    for (const json::Value& part : content->as_array()) {
      const json::Value* kind = part.find("type");
      const json::Value* text = part.find("text");
      if (!kind || !kind->is_string() || kind->as_string() != "text" || !text || !text->is_string()) continue;
      if (!out.said.empty()) out.said += ' ';
      out.said += text->as_string();
    }
  }
  if (const json::Value* is_error = result.find("isError"); is_error && is_error->is_bool())
    out.failed = is_error->as_bool();
  return out;
}

ToolAnswer request_captions(const ToolServer&, const models::RequestCaptionsParams& params) {
  json::Array uuids;
  for (const std::string& uuid : params.uuids) uuids.emplace_back(uuid);
  json::Value body = json::Value::object();
  body["uuids"] = json::Value(std::move(uuids));
  auto text = post_to_vault_daemon("/vlm/caption-assets", body, std::nullopt);
  if (!text) return std::unexpected(text.error());
  return reply(std::move(*text));
}

}  // namespace qm::mcp::handlers
