#include "core-lib/integrations/transcription/vudu_process.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <thread>

#include <fmt/core.h>

#include "codec/codec.h"
#include "base/line_assembler.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/vudu_wire.h"
#include "core-lib/runtime/background.h"

namespace qm::integrations::transcription {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWhisper = "quillmoor::integrations::transcription::whisper";
constexpr std::string_view kVudu = "quillmoor::integrations::transcription::vudu";
constexpr std::string_view kLanguageMarker = "auto-detected language:";

struct Places {
  std::mutex mutex;
  std::condition_variable freed;
  int used = 0;
};
Places& places() {
  static Places* p = new Places();  // lives until the process ends
  return *p;
}

// Reads from `fd` until a line end, the end of the stream or the deadline.
// `rest` keeps what came after the line end.
enum class ReadEnd { line, eof, timeout, error };
ReadEnd read_line(int fd, Clock::time_point deadline, std::string& line, std::string& rest, int& err) {
  char buf[8192];
  for (;;) {
    if (auto nl = line.find('\n'); nl != std::string::npos) {
      rest = line.substr(nl + 1);
      line.resize(nl + 1);
      return ReadEnd::line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return ReadEnd::timeout;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) {
      err = errno;
      return ReadEnd::error;
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return ReadEnd::error;
    }
    if (n == 0) return ReadEnd::eof;
    line.append(buf, static_cast<std::size_t>(n));
  }
}

// The first line of what the engine wrote to its error output, at most 4096
// bytes cut at a character boundary, trimmed.
std::string first_stderr_line(platform::Fd& fd) {
  if (!fd) return {};
  std::string line, rest;
  int err = 0;
  read_line(fd.get(), Clock::now() + std::chrono::seconds(2), line, rest, err);
  if (auto nl = line.find('\n'); nl != std::string::npos) line.resize(nl);
  std::size_t cut = std::min<std::size_t>(line.size(), 4096);
  while (cut > 0 && cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return std::string(base::trim(base::lossy_utf8(std::string_view(line).substr(0, cut))));
}

void drain_stdout(platform::Fd fd) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

void read_stderr(platform::Fd fd, std::shared_ptr<StderrBuffer> buffer) {
  base::LineAssembler lines;
  char buf[8192];
  auto keep = [&](const std::string& line) {
    log::debug(kVudu, "vudu stderr: {}", base::trim(line));
    std::lock_guard guard(buffer->mutex);
    if (buffer->text.size() <= kStderrRoom - 1) buffer->text += line + "\n";
  };
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (const std::string& line : lines.push(std::string_view(buf, static_cast<std::size_t>(n)))) keep(line);
  }
  if (auto last = lines.finish()) keep(*last);
  {
    std::lock_guard guard(buffer->mutex);
    buffer->closed = true;
  }
  buffer->ended.notify_all();
}

}  // namespace

class EnginePlace {
 public:
  EnginePlace() = default;
  EnginePlace(const EnginePlace&) = delete;
  EnginePlace& operator=(const EnginePlace&) = delete;
  ~EnginePlace() {
    Places& p = places();
    {
      std::lock_guard guard(p.mutex);
      --p.used;
    }
    p.freed.notify_one();
  }
  static std::shared_ptr<EnginePlace> take(std::chrono::milliseconds limit) {
    Places& p = places();
    std::unique_lock guard(p.mutex);
    if (!p.freed.wait_for(guard, limit, [&] { return p.used < kMaxEngines; })) return nullptr;
    ++p.used;
    return std::make_shared<EnginePlace>();
  }
};

int running_engines() {
  Places& p = places();
  std::lock_guard guard(p.mutex);
  return p.used;
}

VuduProcess::VuduProcess(platform::Child c, std::uint16_t p, bool cpu)
    : child(std::move(c)), stderr_buffer(std::make_shared<StderrBuffer>()), port(p), no_gpu(cpu) {}

VuduProcess::~VuduProcess() { kill_vudu_process(*this); }

Result<fs::path> locate_vudu_binary() {
  auto exe = platform::current_executable();
  if (!exe) return fail("Failed to get executable path: the running program's path cannot be read");
  const fs::path folder = exe->parent_path();
  if (folder.empty()) return fail("No parent directory for executable");
  auto found = platform::find_program_beside_exe("vudu");
  if (!found) {
    std::string text = "Bundled sona not found beside the executable in " + folder.string();
    log::error(kWhisper, "{}", text);
    return fail(std::move(text));
  }
  log::info(kWhisper, "Using bundled sona from: {}", found->string());
  return *found;
}

std::string stderr_tail(std::string_view text) {
  if (text.empty()) return {};
  return "\n\nsona stderr: " + std::string(text);
}

Result<std::unique_ptr<VuduProcess>> spawn_vudu_process(const fs::path& program,
                                                        const std::optional<std::string>& ffmpeg_path, bool no_gpu,
                                                        const SpawnLimits& limits) {
  log::info(kVudu, "Spawning sona at {} (no_gpu={})", program.string(), no_gpu ? "true" : "false");
  auto place = EnginePlace::take(limits.engine_place);
  if (!place)
    return fail(fmt::format("Too many speech engines are running ({}); none ended within {} s", kMaxEngines,
                            std::chrono::duration<double>(limits.engine_place).count()));
  platform::SpawnOptions opts;
  opts.program = program;
  opts.args = {"serve", "--port", "0"};
  opts.in = platform::Stdio::inherit;
  opts.out = platform::Stdio::pipe;
  opts.err = platform::Stdio::pipe;
  if (ffmpeg_path) {
    log::info(kVudu, "Setting VUDU_FFMPEG_PATH={}", *ffmpeg_path);
    opts.env.push_back({"VUDU_FFMPEG_PATH", *ffmpeg_path});
  }
  auto child = platform::Child::spawn(opts);
  if (!child)
    return fail(fmt::format("Failed to spawn sona binary at {}: {}", program.string(), child.error().display()));
  platform::Fd out = std::move(child->stdout_pipe());
  platform::Fd err = std::move(child->stderr_pipe());
  if (!out) return fail("Failed to get sona stdout");

  std::string line, rest;
  int read_errno = 0;
  const ReadEnd end = read_line(out.get(), Clock::now() + limits.ready, line, rest, read_errno);
  std::optional<std::string> failure;
  models::ReadySignal ready;
  if (end == ReadEnd::timeout) {
    failure = fmt::format("Failed to read sona ready signal: no ready line within {} s",
                          std::chrono::duration<double>(limits.ready).count());
  } else if (end == ReadEnd::error) {
    failure = "Failed to read sona ready signal: " + Error::from_errno(read_errno).display();
  } else {
    auto parsed = codec::read_from_text<models::ReadySignal>(base::trim(base::lossy_utf8(line)));
    if (parsed)
      ready = *parsed;
    else
      failure = "Failed to parse sona ready signal: " + parsed.error().display();
  }
  if (failure) {
    // The engine is of no use now: stop it, then its error output ends too.
    child->kill_and_wait();
    return fail(*failure + stderr_tail(first_stderr_line(err)));
  }
  log::info(kVudu, "Vudu ready on port {}", ready.port);

  auto engine = std::make_unique<VuduProcess>(std::move(*child), ready.port, no_gpu);
  engine->place = std::move(place);
  runtime::start_guarded_thread("the read of the speech engine's output",
                                [out = std::move(out)]() mutable { drain_stdout(std::move(out)); });
  if (err)
    runtime::start_guarded_thread(
        "the read of the speech engine's errors",
        [err = std::move(err), buffer = engine->stderr_buffer]() mutable { read_stderr(std::move(err), buffer); });
  return engine;
}

std::string vudu_base_url(const VuduProcess& engine) { return fmt::format("http://127.0.0.1:{}", engine.port); }

bool vudu_is_alive(VuduProcess& engine) { return engine.child.is_running(); }

std::string vudu_stderr_snapshot(const VuduProcess& engine) {
  std::lock_guard guard(engine.stderr_buffer->mutex);
  return std::string(base::trim(engine.stderr_buffer->text));
}

void await_stderr_end(const VuduProcess& engine, std::chrono::milliseconds limit) {
  std::unique_lock guard(engine.stderr_buffer->mutex);
  engine.stderr_buffer->ended.wait_for(guard, limit, [&] { return engine.stderr_buffer->closed; });
}

std::optional<std::string> detected_language_in(std::string_view captured) {
  while (!captured.empty()) {
    const std::size_t nl = captured.find('\n');
    std::string_view line = captured.substr(0, nl);
    captured = nl == std::string_view::npos ? std::string_view() : captured.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t at = line.find(kLanguageMarker);
    if (at == std::string_view::npos) continue;
    std::string_view after = base::trim(line.substr(at + kLanguageMarker.size()));
    std::size_t word_end = 0;
    while (word_end < after.size() && !base::is_white_space(static_cast<unsigned char>(after[word_end]))) ++word_end;
    if (word_end > 0) return std::string(after.substr(0, word_end));
  }
  return std::nullopt;
}

std::optional<std::string> detected_language_from_stderr(VuduProcess& engine) {
  std::lock_guard guard(engine.stderr_buffer->mutex);
  auto language = detected_language_in(engine.stderr_buffer->text);
  engine.stderr_buffer->text.clear();
  return language;
}

void kill_vudu_process(VuduProcess& engine) {
  if (engine.child.pid() <= 0 || engine.child.exit_status()) return;
  log::debug(kVudu, "Killing sona process");
  engine.child.terminate_and_wait(std::chrono::seconds(2));
}

}  // namespace qm::integrations::transcription
