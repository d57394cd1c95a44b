// vudu: the speech engine on this machine. It keeps the engine contract the
// daemon's client speaks (a ready line on standard output, a model load and
// a streamed transcription over HTTP on 127.0.0.1) and recognises English
// speech offline with pocketsphinx. VUDU_SCRIPT turns on scripted failures
// for tests (see scenario.h).
//
//   vudu serve --port N     (0: any free port)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core/models/vudu_wire.h"
#include "platform/loopback_listener.h"
#include "platform/temp_files.h"
#include "stand-ins/vudu/http_wire.h"
#include "stand-ins/vudu/multipart.h"
#include "stand-ins/vudu/recognizer.h"
#include "stand-ins/vudu/scenario.h"

namespace qm::vudu {

struct ErrorDetail {
  std::string message;
  std::string code;
};
struct ErrorBody {
  ErrorDetail error;
};

}  // namespace qm::vudu

template <>
inline constexpr auto qm::codec::describe<qm::vudu::ErrorDetail> = qm::codec::record<qm::vudu::ErrorDetail>(
    "ErrorDetail", field(&qm::vudu::ErrorDetail::message, "message"), field(&qm::vudu::ErrorDetail::code, "code"));
template <>
inline constexpr auto qm::codec::describe<qm::vudu::ErrorBody> =
    qm::codec::record<qm::vudu::ErrorBody>("ErrorBody", field(&qm::vudu::ErrorBody::error, "error"));

namespace qm::vudu {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kText = "text/plain; charset=utf-8";

// The upload being received, removed on SIGTERM as on every other way out.
char g_upload_path[4096] = {};

void on_term(int) {
  if (g_upload_path[0] != '\0') ::unlink(g_upload_path);
  ::_exit(0);
}

class Upload {
 public:
  Result<void> create() {
    auto file = platform::create_private_temp_file(platform::kSpeechUploadPrefix);
    if (!file) return fail(file.error().context("cannot create a temporary file"));
    fd_ = file->fd;
    path_ = std::move(file->path);
    const std::string& pattern = path_.native();
    if (pattern.size() >= sizeof g_upload_path) return fail("temporary folder path too long");
    std::memcpy(g_upload_path, pattern.c_str(), pattern.size() + 1);
    return {};
  }
  Result<void> write(std::string_view data) {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(fmt::format("cannot store the upload: {}", std::strerror(errno)));
      data.remove_prefix(static_cast<std::size_t>(n));
      size_ += static_cast<std::size_t>(n);
    }
    return {};
  }
  const fs::path& path() const { return path_; }
  std::size_t size() const { return size_; }
  ~Upload() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    g_upload_path[0] = '\0';
  }

 private:
  int fd_ = -1;
  fs::path path_;
  std::size_t size_ = 0;
};

std::string error_json(std::string message, std::string code) {
  return codec::to_json_text(ErrorBody{{std::move(message), std::move(code)}});
}

using standin::hold_until_closed;

class Engine {
 public:
  explicit Engine(Scenario scenario) : scenario_(std::move(scenario)) {}

  void serve(int fd) {
    Connection conn(fd);
    auto req = conn.read_head();
    if (!req) return;
    const std::string path = req->target.substr(0, req->target.find('?'));
    if (path == "/v1/models/load" || path == "/v1/audio/transcriptions") {
      if (req->method != "POST") {
        conn.respond(405, kText, "method not allowed");
        return;
      }
      if (path == "/v1/models/load")
        load(conn, fd);
      else
        transcribe(conn, *req, fd);
      return;
    }
    conn.respond(404, kText, "not found");
  }

 private:
  void load(Connection& conn, int fd) {
    auto body = conn.read_body_text(1 << 20);
    if (const Reply* r = scripted(scenario_.load, loads_++)) {
      if (r->die) {
        std::fputs("vudu: the engine crashed while loading the model\n", stderr);
        std::fflush(stderr);
        ::_exit(1);
      }
      if (r->hang) return hold_until_closed(fd);
      if (r->status) {
        conn.respond(*r->status, kText, r->body);
        return;
      }
    }
    if (!body) {
      conn.respond(400, kText, body.error().display());
      return;
    }
    auto request = codec::read_from_text<models::LoadModelRequest>(*body);
    if (!request) {
      conn.respond(400, kText, fmt::format("invalid load request: {}", request.error().display()));
      return;
    }
    std::error_code ec;
    if (request->path.empty() || !fs::is_regular_file(request->path, ec)) {
      conn.respond(404, kText, fmt::format("model file not found: {}", request->path));
      return;
    }
    if (!request->no_gpu.value_or(false)) {
      conn.respond(500, kText, "no GPU device: this engine runs on the CPU only");
      return;
    }
    auto recognizer = Recognizer::load(request->path);
    if (!recognizer) {
      conn.respond(500, kText, recognizer.error().display());
      return;
    }
    recognizer_ = std::move(*recognizer);
    std::fprintf(stderr, "vudu: model loaded from %s\n", request->path.c_str());
    std::fflush(stderr);
    conn.respond(200, kJson, R"({"status":"loaded"})");
  }

  void transcribe(Connection& conn, const Request& req, int fd) {
    const Answer* scripted_answer = scripted(scenario_.transcribe, transcriptions_++);
    auto boundary = multipart_boundary(req.header("content-type").value_or(""));
    if (!boundary) {
      (void)conn.read_body_text(0);
      conn.respond(400, kJson, error_json("expected a multipart/form-data body", "invalid_request"));
      return;
    }
    Upload upload;
    if (auto made = upload.create(); !made) {
      conn.respond(500, kJson, error_json(made.error().display(), "internal"));
      return;
    }
    std::map<std::string, std::string> fields;
    std::string current;
    bool have_file = false;
    PartHandler handler{[&](const PartInfo& info) -> Result<void> {
                          current = info.name;
                          if (current == "file") have_file = true;
                          return {};
                        },
                        [&](std::string_view data) -> Result<void> {
                          if (current == "file") return upload.write(data);
                          std::string& field = fields[current];
                          if (field.size() + data.size() > 64 * 1024)
                            return fail(fmt::format("form field {} is too large", current));
                          field.append(data);
                          return {};
                        }};
    if (auto read = read_multipart(conn, *boundary, handler); !read) {
      conn.respond(400, kJson, error_json(read.error().display(), "invalid_request"));
      return;
    }
    if (!have_file) {
      conn.respond(400, kJson, error_json("the form has no file part", "invalid_request"));
      return;
    }
    const std::string language = fields.contains("language") ? fields["language"] : "auto";

    if (scripted_answer && scripted_answer->status) {
      conn.respond(*scripted_answer->status, kJson, scripted_answer->body);
      return;
    }
    if (scripted_answer && (scripted_answer->events || scripted_answer->chunks)) {
      report_language(language);
      play(conn, *scripted_answer, fd);
      return;
    }
    if (!recognizer_) {
      conn.respond(400, kJson, error_json("no model is loaded", "model_not_loaded"));
      return;
    }
    auto samples = decode_audio(upload.path());
    if (!samples || samples->empty()) {
      const std::string why = samples ? "the audio holds no samples" : samples.error().display();
      conn.respond(400, kJson, error_json(why, "invalid_audio"));
      return;
    }
    // Reported as the answer starts (as whisper does once it has heard the
    // first seconds), so it is in the client's capture when the stream ends.
    report_language(language);
    if (!conn.begin_stream("application/x-ndjson")) return;
    auto send = [&](const models::VuduEvent& event) { return conn.chunk(codec::to_json_text(event) + "\n"); };
    if (!send(models::VuduProgress{0})) return;
    const double total = static_cast<double>(samples->size());
    std::string text;
    for (const Span& span : speech_spans(*samples)) {
      const std::string words =
          recognizer_->recognise(std::span<const std::int16_t>(samples->data() + span.begin, span.end - span.begin));
      if (!words.empty()) {
        const std::string segment = " " + words;
        text += segment;
        if (!send(models::VuduSegment{span.begin / double(kSampleRate), span.end / double(kSampleRate), segment,
                                      std::nullopt}))
          return;
      }
      if (!send(models::VuduProgress{static_cast<std::int32_t>(100.0 * span.end / total)})) return;
    }
    if (!send(models::VuduProgress{100}) || !send(models::VuduResult{text})) return;
    conn.finish();
  }

  void play(Connection& conn, const Answer& answer, int fd) {
    if (!conn.begin_stream("application/x-ndjson")) return;
    auto pause = [&] {
      if (answer.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.delay_ms));
    };
    if (answer.events) {
      for (const std::string& line : *answer.events) {
        pause();
        if (!conn.chunk(line + "\n")) return;
      }
    }
    if (answer.chunks) {
      for (const std::string& raw : *answer.chunks) {
        pause();
        if (!conn.chunk(raw)) return;
      }
    }
    if (answer.then == "stall") return hold_until_closed(fd);
    if (answer.then == "drop") {
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    conn.finish();
  }

  void report_language(const std::string& asked) {
    std::string language;
    if (scenario_.detected_language)
      language = *scenario_.detected_language;
    else if (asked.empty() || asked == "auto")
      language = "en";
    if (language.empty()) return;
    std::fprintf(stderr, "vudu: auto-detected language: %s\n", language.c_str());
    std::fflush(stderr);
  }

  Scenario scenario_;
  std::unique_ptr<Recognizer> recognizer_;
  std::size_t loads_ = 0;
  std::size_t transcriptions_ = 0;
};

int usage() {
  std::fputs("usage: vudu serve --port N\n", stderr);
  return 2;
}

int run(int argc, char** argv) {
  if (argc != 4 || std::string_view(argv[1]) != "serve" || std::string_view(argv[2]) != "--port") return usage();
  std::uint16_t port = 0;
  const std::string_view port_text = argv[3];
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size()) return usage();

  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGTERM, on_term);
  auto scenario = load_scenario();
  if (!scenario) {
    std::fprintf(stderr, "vudu: %s\n", scenario.error().display().c_str());
    return 2;
  }
  for (const std::string& line : scenario->stderr_lines) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (scenario->exit_before_ready) return 1;
  if (scenario->silent_before_ready)
    for (;;) ::pause();

  auto listener = platform::listen_loopback({.port = port, .backlog = 16, .reuse_address = true});
  if (!listener) {
    std::fprintf(stderr, "vudu: cannot listen on 127.0.0.1:%u: %s\n", port, std::strerror(listener.error().os_error()));
    return 1;
  }
  const std::string ready = scenario->ready_line ? *scenario->ready_line
                                                 : codec::to_json_text(models::ReadySignal{"ready", listener->port()});
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);

  Engine engine(std::move(*scenario));
  for (;;) {
    const int fd = listener->accept_retrying();
    if (fd < 0) {
      std::fprintf(stderr, "vudu: accept failed: %s\n", std::strerror(errno));
      return 1;
    }
    engine.serve(fd);
    ::close(fd);
  }
}

}  // namespace
}  // namespace qm::vudu

int main(int argc, char** argv) { return qm::vudu::run(argc, argv); }
