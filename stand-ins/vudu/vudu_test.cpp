// The engine on this machine, tried as the daemon uses it: a real process, its
// ready line, model loads and streamed transcriptions of real speech, and the
// scripted failures the client's tests rely on.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "codec/codec.h"
#include "core/models/vudu_wire.h"
#include "platform/testing/build_paths.h"
#include "platform/testing/temp_dir.h"
#include "stand-ins/vudu/http_wire.h"
#include "stand-ins/vudu/multipart.h"
#include "stand-ins/vudu/recognizer.h"

extern char** environ;

namespace qm::vudu {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// ---- Multipart bodies, fed through a socket in small pieces ----

struct Parsed {
  std::vector<std::pair<std::string, std::string>> parts;  // name, data
  std::optional<std::string> filename;
};

Result<Parsed> parse_sent(const std::string& head_and_body, std::size_t piece) {
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::thread writer([&] {
    for (std::size_t i = 0; i < head_and_body.size(); i += piece) {
      ::send(sv[1], head_and_body.data() + i, std::min(piece, head_and_body.size() - i), MSG_NOSIGNAL);
      std::this_thread::yield();
    }
    ::shutdown(sv[1], SHUT_WR);
  });
  Connection conn(sv[0]);
  Parsed parsed;
  Result<void> result = [&]() -> Result<void> {
    auto req = conn.read_head();
    if (!req) return std::unexpected(req.error());
    auto boundary = multipart_boundary(req->header("content-type").value_or(""));
    if (!boundary) return fail("no boundary");
    return read_multipart(conn, *boundary,
                          {[&](const PartInfo& info) -> Result<void> {
                             parsed.parts.emplace_back(info.name, "");
                             if (info.filename) parsed.filename = info.filename;
                             return {};
                           },
                           [&](std::string_view data) -> Result<void> {
                             parsed.parts.back().second.append(data);
                             return {};
                           }});
  }();
  writer.join();
  ::close(sv[0]);
  ::close(sv[1]);
  if (!result) return std::unexpected(result.error());
  return parsed;
}

std::string form(const std::string& boundary, const std::string& file_bytes, bool chunked) {
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"memo.wav\"\r\n" +
                     "Content-Type: application/octet-stream\r\n\r\n" + file_bytes + "\r\n--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nauto\r\n--" + boundary + "--\r\n";
  std::string head =
      "POST /v1/audio/transcriptions HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + boundary +
      "\r\n";
  if (!chunked) return head + fmt::format("Content-Length: {}\r\n\r\n", body.size()) + body;
  std::string framed;
  for (std::size_t i = 0; i < body.size(); i += 7) {
    const std::string piece = body.substr(i, 7);
    framed += fmt::format("{:x}\r\n", piece.size()) + piece + "\r\n";
  }
  return head + "Transfer-Encoding: chunked\r\n\r\n" + framed + "0\r\n\r\n";
}

TEST(VuduMultipart, PartsSurviveAnySplitOfTheBody) {
  // Data that holds almost-delimiters and line ends of its own.
  const std::string data = "RIFF\r\n--bound\r\n-\r\n--boundar\0y data"s + std::string(5000, 'x') + "\r\n--boundar";
  for (bool chunked : {false, true}) {
    for (std::size_t piece : {1u, 3u, 64u, 100000u}) {
      auto parsed = parse_sent(form("boundary", data, chunked), piece);
      ASSERT_TRUE(parsed) << parsed.error().display();
      ASSERT_EQ(parsed->parts.size(), 2u);
      EXPECT_EQ(parsed->parts[0].first, "file");
      EXPECT_EQ(parsed->parts[0].second, data) << "piece " << piece << " chunked " << chunked;
      EXPECT_EQ(parsed->parts[1], (std::pair<std::string, std::string>("language", "auto")));
      EXPECT_EQ(parsed->filename, "memo.wav");
    }
  }
}

TEST(VuduMultipart, BrokenBodiesAreRefused) {
  std::string whole = form("b", "audio", false);
  // Cut off before the closing delimiter, with the length still claiming all.
  std::string cut = whole.substr(0, whole.size() - 10);
  auto parsed = parse_sent(cut, 50);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().display(), "connection closed inside the body");

  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=\"abc\""), "abc");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data;boundary=xyz"), "xyz");
  EXPECT_EQ(multipart_boundary("application/json"), std::nullopt);
  EXPECT_EQ(multipart_boundary("multipart/form-data"), std::nullopt);
}

// ---- Finding speech ----

std::vector<std::int16_t> tone_pattern(const std::vector<std::pair<double, bool>>& pieces) {
  std::vector<std::int16_t> out;
  for (auto [seconds, loud] : pieces) {
    const auto n = static_cast<std::size_t>(seconds * kSampleRate);
    for (std::size_t i = 0; i < n; ++i) {
      const double s = loud ? 8000 * std::sin(2 * std::numbers::pi * 220 * i / kSampleRate) : ((i * 7919) % 61) - 30;
      out.push_back(static_cast<std::int16_t>(s));
    }
  }
  return out;
}

TEST(VuduSpeechSpans, LoudStretchesBetweenQuietOnes) {
  auto spans = speech_spans(
      tone_pattern({{1, false}, {1, true}, {0.1, false}, {0.5, true}, {1, false}, {0.5, true}, {1, false}}));
  ASSERT_EQ(spans.size(), 2u);  // the 0.1 s gap is bridged, the 1 s gap is not
  EXPECT_NEAR(spans[0].begin / double(kSampleRate), 0.9, 0.02);
  EXPECT_NEAR(spans[0].end / double(kSampleRate), 2.7, 0.02);
  EXPECT_NEAR(spans[1].begin / double(kSampleRate), 3.5, 0.02);

  EXPECT_TRUE(speech_spans(tone_pattern({{3, false}})).empty());
  EXPECT_TRUE(speech_spans({}).empty());
  for (const Span& s : speech_spans(tone_pattern({{65, true}})))
    EXPECT_LE(s.end - s.begin, static_cast<std::size_t>(30.2 * kSampleRate));
}

// ---- The program ----

struct Reply {
  int status = 0;
  std::string body;
};

Reply http(std::uint16_t port, const std::string& path, const std::string& content_type, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  const std::string request =
      fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n", path,
                  content_type, body.size()) +
      body;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[8192];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Reply reply;
  if (raw.size() < 12) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  const std::size_t head_end = raw.find("\r\n\r\n");
  std::string rest = raw.substr(head_end + 4);
  if (raw.substr(0, head_end).find("chunked") == std::string::npos) {
    reply.body = rest;
    return reply;
  }
  std::size_t pos = 0;
  for (;;) {
    const std::size_t e = rest.find("\r\n", pos);
    if (e == std::string::npos) break;
    const std::size_t size = std::stoul(rest.substr(pos, e - pos), nullptr, 16);
    if (size == 0) break;
    reply.body += rest.substr(e + 2, size);
    pos = e + 2 + size + 2;
  }
  return reply;
}

class Engine {
 public:
  explicit Engine(const std::optional<std::string>& script = std::nullopt) {
    static int counter = 0;
    const fs::path out = dir_.path() / "out", err = dir_.path() / "err";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 12) != "VUDU_SCRIPT=") env.emplace_back(*e);
    if (script) {
      const fs::path file = dir_.path() / fmt::format("script{}.json", counter++);
      std::ofstream(file) << *script;
      env.push_back("VUDU_SCRIPT=" + file.string());
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string program = qm::build_paths::vudu_program();
    const char* argv[] = {program.c_str(), "serve", "--port", "0", nullptr};
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 500 && ready_line().empty() && !exited(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto ready = codec::read_from_text<models::ReadySignal>(ready_line());
    if (ready) port_ = ready->port;
  }
  ~Engine() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool exited() {
    if (exited_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exited_;
  }
  std::string file(const char* name) {
    std::ifstream in(dir_.path() / name);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string ready_line() {
    std::string out = file("out");
    const std::size_t nl = out.find('\n');
    return nl == std::string::npos ? std::string() : out.substr(0, nl);
  }
  Reply load(bool no_gpu, const std::string& path = kManifest) {
    return http(port_, "/v1/models/load", "application/json",
                codec::to_json_text(
                    models::LoadModelRequest{path, std::nullopt, no_gpu ? std::optional<bool>(true) : std::nullopt}));
  }
  Reply transcribe(const fs::path& audio) {
    std::ifstream in(audio, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string b = "qmb0undary";
    std::string body = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                       audio.filename().string() + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes +
                       "\r\n";
    for (auto [k, v] : {std::pair{"stream", "true"},
                        {"language", "auto"},
                        {"n_threads", "2"},
                        {"beam_size", "5"},
                        {"sampling_strategy", "beam_search"},
                        {"unknown_field", "ignored"}})
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    body += "--" + b + "--\r\n";
    return http(port_, "/v1/audio/transcriptions", "multipart/form-data; boundary=" + b, body);
  }

  static inline const std::string kManifest = qm::build_paths::vudu_model_manifest();
  std::uint16_t port_ = 0;
  testing::TempDir dir_;
  pid_t pid_ = 0;
  bool exited_ = false;
  int exit_code_ = 0;
};

std::vector<models::VuduEvent> events_of(const std::string& body) {
  std::vector<models::VuduEvent> events;
  std::size_t pos = 0, nl;
  while ((nl = body.find('\n', pos)) != std::string::npos) {
    auto e = codec::read_from_text<models::VuduEvent>(body.substr(pos, nl - pos));
    EXPECT_TRUE(e) << body.substr(pos, nl - pos);
    if (e) events.push_back(*e);
    pos = nl + 1;
  }
  return events;
}

fs::path speech(const fs::path& folder, const std::string& text) {
  const fs::path wav = folder / "speech.wav";
  const std::string cmd = fmt::format("flite -voice rms -t '{}' -o '{}'", text, wav.string());
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return wav;
}

TEST(VuduProgram, RecognisesSpeechAfterTheCpuLoad) {
  Engine engine;
  ASSERT_NE(engine.port_, 0) << engine.ready_line() << engine.file("err");
  EXPECT_EQ(engine.ready_line(), fmt::format(R"({{"status":"ready","port":{}}})", engine.port_));

  // No GPU here: the client's fall-back to the CPU is driven by this refusal.
  Reply gpu = engine.load(false);
  EXPECT_EQ(gpu.status, 500);
  EXPECT_EQ(gpu.body, "no GPU device: this engine runs on the CPU only");
  EXPECT_EQ(engine.load(true, "/nonexistent/model.bin").status, 404);
  ASSERT_EQ(engine.load(true).status, 200);

  const fs::path wav = speech(engine.dir_.path(), "Please call me tomorrow morning about the meeting.");
  Reply reply = engine.transcribe(wav);
  ASSERT_EQ(reply.status, 200) << reply.body;
  auto events = events_of(reply.body);
  ASSERT_GE(events.size(), 3u);
  std::string text;
  double last_end = 0;
  for (const auto& e : events) {
    if (auto* s = std::get_if<models::VuduSegment>(&e)) {
      EXPECT_EQ(s->text.front(), ' ');
      text += s->text;
      last_end = s->end;
    }
  }
  ASSERT_TRUE(std::holds_alternative<models::VuduResult>(events.back()));
  EXPECT_EQ(std::get<models::VuduResult>(events.back()).text, text);
  for (const char* word : {"call", "tomorrow", "morning", "meeting"})
    EXPECT_NE(text.find(word), std::string::npos) << text;
  EXPECT_GT(last_end, 2.0);
  EXPECT_NE(engine.file("err").find("auto-detected language: en"), std::string::npos);

  Reply bad = engine.transcribe("/etc/hostname");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find(R"("code":"invalid_audio")"), std::string::npos) << bad.body;
}

TEST(VuduProgram, ScriptedFailures) {
  {
    Engine engine(R"({"stderr": ["fatal: no device"], "exit_before_ready": true})");
    for (int i = 0; i < 200 && !engine.exited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(engine.exited());
    EXPECT_EQ(engine.exit_code_, 1);
    EXPECT_EQ(engine.file("out"), "");
    EXPECT_EQ(engine.file("err"), "fatal: no device\n");
  }
  {
    Engine engine(R"({"load": [{"status": 500, "body": "out of memory"}, {}],
                      "transcribe": [{"events": ["{\"type\":\"progress\",\"progress\":10}"], "then": "drop"},
                                     {"chunks": ["{\"type\":\"segm", "ent\",\"start\":0,\"end\":1.5,\"text\":\" hi\"}\n"]}],
                      "detected_language": "de"})");
    ASSERT_NE(engine.port_, 0);
    Reply first = engine.load(true);
    EXPECT_EQ(first.status, 500);
    EXPECT_EQ(first.body, "out of memory");
    EXPECT_EQ(engine.load(true).status, 200);  // the last entry answers from then on: the real load
    const fs::path wav = speech(engine.dir_.path(), "hello");
    Reply dropped = engine.transcribe(wav);
    EXPECT_EQ(dropped.body, "{\"type\":\"progress\",\"progress\":10}\n");
    Reply split = engine.transcribe(wav);
    EXPECT_EQ(split.body, "{\"type\":\"segment\",\"start\":0,\"end\":1.5,\"text\":\" hi\"}\n");
    EXPECT_NE(engine.file("err").find("auto-detected language: de"), std::string::npos);
  }
  {
    Engine engine(R"({"ready_line": "not json"})");
    EXPECT_EQ(engine.ready_line(), "not json");
  }
}

}  // namespace
}  // namespace qm::vudu
