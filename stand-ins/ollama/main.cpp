// ollama: the stand-in local model server. It speaks the part of the model
// server's HTTP API that the daemon calls (version, tags, ps, pull with its
// progress stream, generate with a JSON schema or with images, chat, unload)
// on the address of OLLAMA_HOST, and answers as OLLAMA_STANDIN_SCRIPT says
// (see scenario.h). Its captions describe the picture it was sent (size and
// main colours), so a test can tell which picture reached it.
//
//   OLLAMA_HOST=127.0.0.1:21434 ollama serve
//   ollama --version
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <fmt/core.h>

#include "codec/json_reader.h"
#include "codec/json_writer.h"
#include "platform/base64.h"
#include "base/bounded_read.h"
#include "platform/loopback_listener.h"
#include "stand-ins/ollama/scenario.h"
#include "stand-ins/vudu/http_wire.h"

namespace qm::standin {

Result<Scenario> load_scenario() { return load_script<Scenario>("OLLAMA_STANDIN_SCRIPT"); }

namespace {

constexpr std::string_view kJson = "application/json; charset=utf-8";

struct Colour {
  const char* name;
  int r, g, b;
};
constexpr std::array<Colour, 10> kColours{{{"black", 0, 0, 0},
                                           {"white", 255, 255, 255},
                                           {"gray", 128, 128, 128},
                                           {"red", 220, 30, 30},
                                           {"green", 30, 180, 30},
                                           {"blue", 30, 30, 220},
                                           {"yellow", 240, 230, 30},
                                           {"cyan", 30, 220, 220},
                                           {"magenta", 220, 30, 220},
                                           {"orange", 250, 140, 20}}};

std::size_t nearest_colour(int r, int g, int b) {
  std::size_t best = 0;
  long best_d = -1;
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    const long dr = r - kColours[i].r, dg = g - kColours[i].g, db = b - kColours[i].b;
    const long d = dr * dr + dg * dg + db * db;
    if (best_d < 0 || d < best_d) best = i, best_d = d;
  }
  return best;
}

// "A picture of 64x48 pixels, mostly red with some blue." from the bytes.
std::optional<std::string> describe_picture(const std::string& bytes) {
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (image == nullptr) {
    vips_error_clear();
    return std::nullopt;
  }
  const int width = vips_image_get_width(image), height = vips_image_get_height(image);
  VipsImage* small = nullptr;
  VipsImage* srgb = nullptr;
  VipsImage* flat = nullptr;
  VipsImage* bytes8 = nullptr;
  std::optional<std::string> out;
  if (vips_resize(image, &small, std::min(1.0, 32.0 / std::max(width, height)), nullptr) == 0 &&
      vips_colourspace(small, &srgb, VIPS_INTERPRETATION_sRGB, nullptr) == 0 &&
      (vips_image_hasalpha(srgb) ? vips_flatten(srgb, &flat, nullptr) : vips_copy(srgb, &flat, nullptr)) == 0 &&
      vips_cast_uchar(flat, &bytes8, nullptr) == 0) {
    std::size_t size = 0;
    auto* px = static_cast<unsigned char*>(vips_image_write_to_memory(bytes8, &size));
    const int bands = vips_image_get_bands(bytes8);
    std::array<std::size_t, kColours.size()> counts{};
    if (px != nullptr && bands >= 3)
      for (std::size_t i = 0; i + 2 < size; i += static_cast<std::size_t>(bands))
        ++counts[nearest_colour(px[i], px[i + 1], px[i + 2])];
    g_free(px);
    std::array<std::size_t, kColours.size()> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    std::string text = fmt::format("A picture of {}x{} pixels, mostly {}", width, height, kColours[order[0]].name);
    if (counts[order[1]] > 0) text += fmt::format(" with some {}", kColours[order[1]].name);
    out = text + ".";
  } else {
    vips_error_clear();
  }
  for (VipsImage* i : {bytes8, flat, srgb, small, image})
    if (i != nullptr) g_object_unref(i);
  return out;
}

std::string text_of(const json::Value* v) { return v && v->is_string() ? v->as_string().str() : std::string(); }

class Server {
 public:
  explicit Server(Scenario scenario) : scenario_(std::move(scenario)) {
    if (scenario_.models)
      installed_.insert(scenario_.models->begin(), scenario_.models->end());
    else
      installed_ = {"openbmb/minicpm-v4.5", "qwen3:4b"};
    const char* log = std::getenv("OLLAMA_STANDIN_LOG");
    if (log != nullptr) log_path_ = log;
  }

  void serve(int fd) {
    vudu::Connection conn(fd);
    auto head = conn.read_head();
    if (!head) return;
    auto body_text = conn.read_body_text(256u * 1024 * 1024);
    if (!body_text) return;
    json::Value body = json::Value::object();
    if (!body_text->empty()) {
      auto parsed = json::parse(*body_text);
      if (!parsed || !parsed->is_object()) {
        conn.respond(400, kJson, R"({"error":"invalid JSON body"})");
        return;
      }
      body = std::move(*parsed);
    }
    std::string model = text_of(body.find("model"));
    if (model.empty()) model = text_of(body.find("name"));
    note(fmt::format("{} {} {}", head->method, head->target, model));
    const std::string& path = head->target;
    if (head->method == "GET" && path == "/api/version") return version(conn);
    if (head->method == "GET" && path == "/api/tags") return tags(conn);
    if (head->method == "GET" && path == "/api/ps") return ps(conn);
    if (head->method == "POST" && path == "/api/pull") return pull(conn, fd, model);
    if (head->method == "POST" && (path == "/api/generate" || path == "/api/chat"))
      return generate(conn, fd, body, model, path == "/api/chat");
    conn.respond(404, "text/plain", "404 page not found");
  }

 private:
  void note(const std::string& line) {
    if (log_path_.empty()) return;
    std::lock_guard lock(mutex_);
    if (FILE* f = std::fopen(log_path_.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }

  // Plays an answer's common parts; true when it answered (or must not).
  bool play_raw(vudu::Connection& conn, int fd, const Answer* a) {
    if (a == nullptr) return false;
    if (a->delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(a->delay_ms));
    if (a->die) {
      ::shutdown(fd, SHUT_RDWR);
      return true;
    }
    if (a->stall) {
      hold_until_closed(fd);
      return true;
    }
    if (a->status) {
      conn.respond(*a->status, kJson, a->body);
      return true;
    }
    return false;
  }

  void version(vudu::Connection& conn) {
    json::Object o;
    o["version"] = json::Value(scenario_.version);
    conn.respond(200, kJson, json::to_text(json::Value(std::move(o))));
  }

  void tags(vudu::Connection& conn) {
    json::Array models;
    {
      std::lock_guard lock(mutex_);
      for (const std::string& name : installed_) {
        json::Object m;
        m["name"] = json::Value(name);
        m["model"] = json::Value(name);
        m["size"] = json::Value(std::uint64_t{1048576});
        models.emplace_back(std::move(m));
      }
    }
    json::Object o;
    o["models"] = json::Value(std::move(models));
    conn.respond(200, kJson, json::to_text(json::Value(std::move(o))));
  }

  void ps(vudu::Connection& conn) {
    json::Array models;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      auto add = [&](const std::string& name, std::uint64_t size) {
        json::Object m;
        m["name"] = json::Value(name);
        m["size"] = json::Value(size);
        m["size_vram"] = json::Value(size);
        models.emplace_back(std::move(m));
      };
      for (const RunningModel& r : scenario_.running)
        if (!unloaded_.contains(r.name)) add(r.name, r.size);
      for (const auto& [name, until] : loaded_)
        if (until > now) add(name, 1048576);
    }
    json::Object o;
    o["models"] = json::Value(std::move(models));
    conn.respond(200, kJson, json::to_text(json::Value(std::move(o))));
  }

  void pull(vudu::Connection& conn, int fd, const std::string& model) {
    const Answer* a = nullptr;
    {
      std::lock_guard lock(mutex_);
      a = scripted(scenario_.pull, pulls_++);
    }
    if (play_raw(conn, fd, a)) return;
    if (!conn.begin_stream("application/x-ndjson")) return;
    if (a != nullptr && (a->lines || a->chunks)) {
      if (a->lines)
        for (const std::string& line : *a->lines)
          if (!conn.chunk(line + "\n")) return;
      if (a->chunks)
        for (const std::string& raw : *a->chunks)
          if (!conn.chunk(raw)) return;
      conn.finish();
      return;
    }
    // A progress line split across two chunks, as a real server may send it.
    conn.chunk(R"({"status":"pulling manifest"})"
               "\n");
    conn.chunk(R"({"status":"downloading","total":2097152,)");
    conn.chunk(R"("completed":1048576})"
               "\n");
    {
      std::lock_guard lock(mutex_);
      installed_.insert(model);
    }
    conn.chunk(R"({"status":"success"})"
               "\n");
    conn.finish();
  }

  void generate(vudu::Connection& conn, int fd, const json::Value& body, const std::string& model, bool chat) {
    const json::Value* keep = body.find("keep_alive");
    const bool unload = keep != nullptr && !body.find("prompt") && !body.find("messages");
    const Answer* a = nullptr;
    {
      std::lock_guard lock(mutex_);
      a = unload ? scripted(scenario_.unload, unloads_++) : scripted(scenario_.generate, generations_++);
    }
    if (play_raw(conn, fd, a)) return;
    json::Object o;
    o["model"] = json::Value(model);
    o["done"] = json::Value(true);
    if (unload) {
      {
        std::lock_guard lock(mutex_);
        unloaded_.insert(model);
        loaded_.erase(model);
      }
      o["response"] = json::Value(std::string());
      o["done_reason"] = json::Value(std::string("unload"));
      conn.respond(200, kJson, json::to_text(json::Value(std::move(o))));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // As the real server does, a name without a tag means its ":latest".
      if (!installed_.contains(model) && !installed_.contains(model + ":latest")) {
        conn.respond(404, kJson, fmt::format(R"({{"error":"model '{}' not found"}})", model));
        return;
      }
    }
    {
      // As the real server does, a model that answered stays in memory for
      // its keep-alive time after the last request.
      std::lock_guard lock(mutex_);
      loaded_[model] = std::chrono::steady_clock::now() + keep_alive(keep);
    }
    std::string text;
    if (a != nullptr && a->response) {
      text = *a->response;
    } else if (const json::Value* images = body.find("images");
               images && images->is_array() && !images->as_array().empty()) {
      auto bytes = platform::base64_decode(text_of(&images->as_array().front()));
      auto described = bytes ? describe_picture(*bytes) : std::nullopt;
      if (!described) {
        conn.respond(500, kJson, R"({"error":"failed to process inputs: image: unknown format"})");
        return;
      }
      text = *described;
    } else if (body.find("format")) {
      text = R"({"is_task":false,"needs_claude":false,"life_domains":[],"extracted_tasks":[]})";
    } else {
      text = "ok";
    }
    if (chat) {
      json::Object message;
      message["role"] = json::Value(std::string("assistant"));
      message["content"] = json::Value(text);
      o["message"] = json::Value(std::move(message));
    } else {
      o["response"] = json::Value(text);
    }
    conn.respond(200, kJson, json::to_text(json::Value(std::move(o))));
  }

  // The request's keep_alive (seconds, or a duration such as "5m"), else the
  // script's, else OLLAMA_KEEP_ALIVE, else five minutes.
  std::chrono::milliseconds keep_alive(const json::Value* asked) const {
    if (asked != nullptr && asked->is_number())
      return std::chrono::milliseconds(static_cast<long>(asked->to_f64() * 1000));
    if (asked != nullptr && asked->is_string())
      if (auto d = duration_of(asked->as_string())) return *d;
    if (scenario_.keep_alive_ms) return std::chrono::milliseconds(*scenario_.keep_alive_ms);
    if (const char* env = std::getenv("OLLAMA_KEEP_ALIVE"); env != nullptr)
      if (auto d = duration_of(env)) return *d;
    return std::chrono::minutes(5);
  }
  static std::optional<std::chrono::milliseconds> duration_of(std::string_view text) {
    long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return std::nullopt;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    if (unit.empty() || unit == "s") return std::chrono::seconds(value);
    if (unit == "ms") return std::chrono::milliseconds(value);
    if (unit == "m") return std::chrono::minutes(value);
    if (unit == "h") return std::chrono::hours(value);
    return std::nullopt;
  }

  Scenario scenario_;
  std::mutex mutex_;
  std::map<std::string, std::chrono::steady_clock::time_point> loaded_;
  std::set<std::string> installed_;
  std::set<std::string> unloaded_;
  std::string log_path_;
  std::size_t pulls_ = 0, generations_ = 0, unloads_ = 0;
};

int usage() {
  std::fputs("usage: ollama serve | ollama --version\n", stderr);
  return 2;
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    auto scenario = load_scenario();
    std::printf("ollama version is %s\n", scenario ? scenario->version.c_str() : "0.5.7");
    return 0;
  }
  if (argc != 2 || std::string_view(argv[1]) != "serve") return usage();
  ::signal(SIGPIPE, SIG_IGN);
  auto scenario = load_scenario();
  if (!scenario) {
    std::fprintf(stderr, "ollama: %s\n", scenario.error().display().c_str());
    return 2;
  }
  std::uint16_t port = 11434;
  if (const char* host = std::getenv("OLLAMA_HOST"); host != nullptr) {
    std::string_view h(host);
    const auto colon = h.rfind(':');
    const std::string_view digits = colon == std::string_view::npos ? h : h.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size()) return usage();
  }
  if (VIPS_INIT("ollama") != 0) return 1;
  auto listener = platform::listen_loopback({.port = port, .backlog = 64, .reuse_address = true});
  if (!listener) {
    std::fprintf(stderr, "Error: listen tcp 127.0.0.1:%u: %s\n", port, std::strerror(listener.error().os_error()));
    return 1;
  }
  std::fprintf(stderr, "Listening on 127.0.0.1:%u (version %s)\n", port, scenario->version.c_str());
  std::fflush(stderr);
  auto* server = new Server(std::move(*scenario));  // lives as long as the process
  for (;;) {
    const int fd = listener->accept_retrying();
    if (fd < 0) return 1;
    std::thread([server, fd] {
      server->serve(fd);
      ::close(fd);
    }).detach();
  }
}

}  // namespace
}  // namespace qm::standin

int main(int argc, char** argv) { return qm::standin::run(argc, argv); }
