#include "core-lib/mcp/handlers/desktop_app_tools.h"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "core-lib/mcp/handlers/daemon_calls.h"
#include "core-lib/mcp/handlers/photo_file_tools.h"
#include "core-lib/services/vault/vault_fence.h"
#include "base/bounded_read.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "base/text.h"
#include "platform/base64.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/sha256.h"

namespace qm::mcp::handlers {

const std::string_view kEvalFrontendDescription =
    "Runs JavaScript in the desktop application's window and returns the JSON it answers.";
const std::string_view kScreenshotFrontendDescription =
    "Take a screenshot of the whole screen and return it as a PNG image, to see what the desktop application "
    "shows.";
const std::string_view kOpenTranscriptionDescription =
    "Asks the app to open one transcription in its own transcription viewer.";

ToolAnswer eval_frontend_at(std::uint16_t port, const models::EvalFrontendParams& params) {
  auto token = base::read_bounded(base::app_temp_dir() / ".fda-token", base::FileKind::configuration);
  if (!token)
    return std::unexpected(
        internal_error("GUI app is not running (no FDA token found). Start the Tallyfern app first."));
  // Written by hand: the endpoint reads `js` before `token`.
  const std::string body = fmt::format(R"({{"js":{},"token":{}}})", json::to_text(json::Value(params.js)),
                                       json::to_text(json::Value(std::string(base::trim(*token)))));
  const std::string url = fmt::format("http://127.0.0.1:{}/eval-js", port);
  std::optional<Result<base::HttpResponse>> sent;
  std::thread request([&] {
    try {
      base::HttpClient client({.connect_timeout = std::nullopt, .timeout = std::chrono::seconds(12)});
      sent = client.send(base::HttpRequest::json("POST", url, body));
    } catch (...) {}
  });
  request.join();
  if (!sent || !*sent) {
    return std::unexpected(
        internal_error(fmt::format("Could not reach GUI app at :{} \u2014 is it running? Error: {}", port,
                                   sent ? sent->error().display() : std::string("the request failed"))));
  }
  const int status = (*sent)->status();
  auto answer = json::parse((*sent)->text().value_or(std::string()));
  if (!answer) return std::unexpected(internal_error("Invalid JSON from eval endpoint: " + answer.error().display()));
  const std::string text = pretty_json(*answer);
  if (status < 200 || status > 299)
    return tool_error(fmt::format("Eval failed (HTTP {}): {}", base::http_status_text(status), text));
  return reply(text);
}

ToolAnswer eval_frontend(const ToolServer&, const models::EvalFrontendParams& params) {
  return eval_frontend_at(kFrontendEvalPort, params);
}

ToolAnswer screenshot_frontend_with(const std::filesystem::path& program,
                                    const std::vector<std::string>& leading_args) {
  // A file of its own in the app's private temporary folder: a fixed name in
  // a shared folder could be a link planted by someone else.
  auto salt = platform::random_bytes(8);
  if (!salt) return std::unexpected(internal_error("Failed to run screencapture: " + salt.error().display()));
  const std::filesystem::path temp = base::app_temp_dir();
  auto folder = services::VaultFence({temp}).make_folders(temp);
  if (!folder) return std::unexpected(internal_error("Failed to run screencapture: " + folder.error().display()));
  const std::filesystem::path file =
      *folder / fmt::format("qm-screenshot-{}.png", platform::sha256_hex(*salt).substr(0, 16));
  platform::SpawnOptions run;
  run.program = program;
  run.args = leading_args;
  run.args.push_back(file.string());
  run.out = platform::Stdio::null;
  run.err = platform::Stdio::pipe;
  auto done = platform::run_captured(run, std::chrono::seconds(60));
  if (!done) return std::unexpected(internal_error("Failed to run screencapture: " + done.error().display()));
  if (!done->status.success() || done->timed_out)
    return std::unexpected(internal_error("screencapture failed: " + base::lossy_utf8(done->err)));
  auto png = platform::read_file(file);
  if (!png) return std::unexpected(internal_error("Failed to read screenshot: " + png.error().display()));
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return image_result(platform::base64_encode(*png), "image/png");
}

ToolAnswer screenshot_frontend(const ToolServer&) {
  // ImageMagick's `import` captures the whole X screen.
  return screenshot_frontend_with("import", {"-window", "root"});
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
  return tool_error("Could not open the transcription: " + (error && error->is_string()
                                                                ? error->as_string().str()
                                                                : std::string("no answer from the daemon")));
}

}  // namespace qm::mcp::handlers
