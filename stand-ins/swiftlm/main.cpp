// SwiftLM: the stand-in of the local chat and vision model server. It takes
// the real server's command line, says on standard error what it was given,
// prints model-download lines on standard output while it "loads", and
// serves on 127.0.0.1:<port>:
//
//   SwiftLM --model M --host 127.0.0.1 --port P [--vision] --ctx-size N --mem-limit N
//
//   GET  /health               503 {"status":"loading"} while loading, then 200 {"status":"ok"}
//   POST /v1/chat/completions  the caption client's body (a user message of a text part and a
//                              data:image/jpeg;base64 part) answered with one choice; 400 otherwise
//
// It loads until the file named by SWIFTLM_STANDIN_READY_FILE exists (unset:
// it is ready at once), and appends "<method> <path> <status>" for every
// request to SWIFTLM_STANDIN_LOG when that is set. It ends on SIGTERM or
// SIGKILL.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "codec/json_value.h"
#include "codec/json_writer.h"
#include "platform/loopback_listener.h"
#include "stand-ins/vudu/http_wire.h"

namespace {

using namespace qm;

volatile sig_atomic_t g_stopping = 0;

struct Command {
  std::string model;
  std::string host;
  long port = -1;
  bool vision = false;
  std::string ctx_size;
  std::string mem_limit;
};

bool read_command(int argc, char** argv, Command& c) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string port;
    if (a == "--model"       ? !value(c.model)
        : a == "--host"      ? !value(c.host)
        : a == "--port"      ? !value(port)
        : a == "--ctx-size"  ? !value(c.ctx_size)
        : a == "--mem-limit" ? !value(c.mem_limit)
        : a == "--vision"    ? (c.vision = true, false)
                             : true)
      return false;
    if (!port.empty()) c.port = std::strtol(port.c_str(), nullptr, 10);
  }
  return !c.model.empty() && c.host == "127.0.0.1" && c.port > 0 && c.port < 65536 && !c.ctx_size.empty() &&
         !c.mem_limit.empty();
}

// The caption client's body: the model asked for and one user message whose
// content is a text part and a JPEG data URL.
bool caption_body(const std::string& text, const std::string& model) {
  auto body = codec::read_from_text<json::Value>(text);
  if (!body || !body->is_object()) return false;
  json::Value& b = *body;
  if (!b["model"].is_string() || b["model"].as_string().view() != model || !b["messages"].is_array() ||
      b["messages"].as_array().size() != 1)
    return false;
  json::Value& message = b["messages"].as_array()[0];
  if (!message.is_object() || !message["content"].is_array() || message["content"].as_array().size() != 2) return false;
  json::Value& image = message["content"].as_array()[1];
  return image.is_object() && image["type"].is_string() && image["type"].as_string().view() == "image_url" &&
         image["image_url"].is_object() && image["image_url"]["url"].is_string() &&
         image["image_url"]["url"].as_string().starts_with("data:image/jpeg;base64,");
}

}  // namespace

int main(int argc, char** argv) {
  Command command;
  if (!read_command(argc, argv, command)) {
    std::fprintf(stderr, "usage: SwiftLM --model M --host 127.0.0.1 --port P [--vision] --ctx-size N --mem-limit N\n");
    return 2;
  }
  std::string line = "SwiftLM stand-in started with:";
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);

  struct sigaction term {};
  term.sa_handler = [](int) { g_stopping = 1; };
  ::sigaction(SIGTERM, &term, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  auto listener = platform::listen_loopback(
      {.port = static_cast<std::uint16_t>(command.port), .backlog = 16, .reuse_address = true});
  if (!listener) {
    std::fprintf(stderr, "SwiftLM stand-in: cannot listen on port %ld: %s\n", command.port,
                 listener.error().display().c_str());
    return 1;
  }

  const char* ready_file = std::getenv("SWIFTLM_STANDIN_READY_FILE");
  const char* request_log = std::getenv("SWIFTLM_STANDIN_LOG");
  auto is_ready = [&] { return ready_file == nullptr || ::access(ready_file, F_OK) == 0; };
  // The download of the model, redrawn in place as the real server does.
  std::printf(
      "[SwiftLM] Download: 0%% (0.0 MB / 2.0 MB)\r[SwiftLM] Download: 50%% (1.0 MB / 2.0 MB)\r"
      "[SwiftLM] Download: 100%% (2.0 MB / 2.0 MB)\n[SwiftLM] Loading %s\n",
      command.model.c_str());
  std::fflush(stdout);

  while (!g_stopping) {
    const int fd = listener->accept();
    if (fd < 0) continue;
    vudu::Connection connection(fd);
    auto head = connection.read_head();
    if (head) {
      auto body = connection.read_body_text(64 * 1024 * 1024);
      const bool ready = is_ready();
      int status = 0;
      auto respond = [&](int code, std::string_view body) {
        status = code;
        connection.respond(code, "application/json", body);
      };
      if (head->method == "GET" && head->target == "/health") {
        if (ready)
          respond(200, R"({"status":"ok"})");
        else
          respond(503, R"({"status":"loading"})");
      } else if (head->method == "POST" && head->target == "/v1/chat/completions") {
        if (!ready) {
          respond(503, R"({"error":"model loading"})");
        } else if (!body || !caption_body(*body, command.model)) {
          respond(400, R"({"error":"not a caption request"})");
        } else {
          json::Object message;
          message["role"] = json::Value(std::string("assistant"));
          message["content"] = json::Value("\n A picture described by " + command.model + ". ");
          json::Object choice;
          choice["message"] = json::Value(std::move(message));
          json::Array choices;
          choices.emplace_back(std::move(choice));
          json::Object reply;
          reply["choices"] = json::Value(std::move(choices));
          respond(200, json::to_text(json::Value(std::move(reply))));
        }
      } else {
        respond(404, R"({"error":"not found"})");
      }
      if (request_log != nullptr)
        std::ofstream(request_log, std::ios::app) << head->method << " " << head->target << " " << status << "\n";
    }
    ::close(fd);
  }
  return 0;
}
