#include "core-lib/mcp/handlers/desktop_app_tools.h"

#include <chrono>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core-lib/codec/json_reader.h"
#include "core-lib/codec/json_writer.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/utils/bounded_read.h"
#include "core-lib/utils/http_client.h"
#include "core-lib/utils/paths.h"
#include "core-lib/utils/text.h"

namespace qm::mcp::handlers {

const std::string_view kEvalFrontendDescription =
    "Runs JavaScript in the desktop application's window and returns the JSON it answers.";
const std::string_view kOpenTranscriptionDescription =
    "Asks the app to open one transcription in its own transcription viewer.";

ToolAnswer eval_frontend_at(std::uint16_t port, const models::EvalFrontendParams& params) {
  auto token = utils::read_bounded(utils::app_temp_dir() / ".fda-token", utils::FileKind::configuration);
  if (!token) return std::unexpected(internal_error("GUI app is not running (no FDA token found). Start the Tallyfern app first."));
  // Written by hand: the endpoint reads `js` before `token`.
  const std::string body = fmt::format(R"({{"js":{},"token":{}}})", json::to_text(json::Value(params.js)),
                                       json::to_text(json::Value(std::string(utils::trim(*token)))));
  const std::string url = fmt::format("http://127.0.0.1:{}/eval-js", port);
  std::optional<Result<utils::HttpResponse>> sent;
  std::thread request([&] {
    try {
      utils::HttpClient client({.connect_timeout = std::nullopt, .timeout = std::chrono::seconds(12)});
      sent = client.send(utils::HttpRequest::json("POST", url, body));
    } catch (...) {
    }
  });
  request.join();
  if (!sent || !*sent) {
    return std::unexpected(internal_error(fmt::format("Could not reach GUI app at :{} \u2014 is it running? Error: {}", port,
                                                      sent ? sent->error().display() : std::string("the request failed"))));
  }
  const int status = (*sent)->status();
  auto answer = json::parse((*sent)->text().value_or(std::string()));
  if (!answer) return std::unexpected(internal_error("Invalid JSON from eval endpoint: " + answer.error().display()));
  const std::string text = pretty_json(*answer);
  if (status < 200 || status > 299) return tool_error(fmt::format("Eval failed (HTTP {}): {}", utils::http_status_text(status), text));
  return reply(text);
}

ToolAnswer eval_frontend(const ToolServer&, const models::EvalFrontendParams& params) {
  return eval_frontend_at(kFrontendEvalPort, params);
}

ToolAnswer open_transcription(const ToolServer&, const models::OpenTranscriptionParams& params) {
  json::Value body = json::Value::object();
  body["path"] = params.path;
  auto post = send_to_vault_daemon("/transcriptions/open", body, std::nullopt);
  if (!post) return std::unexpected(post.error());
  if (!post->reach_error.empty())
    return std::unexpected(internal_error(fmt::format("Daemon not reachable at {}: {}", post->url, post->reach_error)));
  const json::Value answer = json::parse(post->body).value_or(json::Value());
  const json::Value* ok = answer.find("ok");
  if (ok && ok->is_bool() && ok->as_bool()) {
    std::string file;
    const json::Value* request = answer.find("request");
    const json::Value* files = request ? request->find("files") : nullptr;
    if (files && files->is_array() && !files->as_array().empty() && files->as_array().front().is_string())
      file = files->as_array().front().as_string();
    return reply(fmt::format("The app opens its transcription viewer on {}.", file));
  }
  const json::Value* error = answer.find("error");
  return tool_error("Could not open the transcription: " +
                    (error && error->is_string() ? error->as_string().str() : std::string("no answer from the daemon")));
}

}  // namespace qm::mcp::handlers
