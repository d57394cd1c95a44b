// One running copy of the speech engine `vudu`: found beside the running
// executable, started as a loopback HTTP server on a port of its own choice,
// its ready line awaited (with a time limit), its error output captured for
// error messages and for the language it detected, and stopped when the
// record is dropped.
//
//   auto exe = locate_vudu_binary();
//   auto engine = spawn_vudu_process(*exe, std::nullopt, /*no_gpu=*/true);   // blocks until ready
//   if (engine) client.send(HttpRequest::json("POST", vudu_base_url(**engine) + "/v1/models/load", body));
//
// Rules: spawning blocks the calling thread (run it on the blocking pool);
// the record has one owner and stopping it waits for the engine's end. At
// most kMaxEngines engines run at once in the process: a further start waits
// for one to end, up to the limit given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/http_client.h"
#include "platform/child_process.h"
#include "platform/error.h"

namespace qm::integrations::transcription {

// Engines that may run at once in this process; each one holds a speech
// model in memory, and every transcription call site starts its own.
inline constexpr int kMaxEngines = 2;

// The engine's error output, shared with the thread that reads it. Lines are
// stored while it holds at most kStderrRoom - 1 bytes.
inline constexpr std::size_t kStderrRoom = 8192;
struct StderrBuffer {
  std::mutex mutex;
  std::string text;
  bool closed = false;  // the engine's error output has ended
  std::condition_variable ended;
};

struct SpawnLimits {
  // How long the engine may take to print its ready line.
  std::chrono::milliseconds ready{std::chrono::seconds(30)};
  // How long a start waits for a free engine place.
  std::chrono::milliseconds engine_place{std::chrono::minutes(10)};
};

class EnginePlace;

struct VuduProcess {
  platform::Child child;
  base::HttpClient http;
  std::shared_ptr<StderrBuffer> stderr_buffer;
  std::uint16_t port = 0;
  bool no_gpu = false;
  std::shared_ptr<EnginePlace> place;

  VuduProcess(platform::Child c, std::uint16_t p, bool cpu);
  VuduProcess(const VuduProcess&) = delete;
  VuduProcess& operator=(const VuduProcess&) = delete;
  // Stops the engine (kill_vudu_process).
  ~VuduProcess();
};

// `vudu` beside the running executable.
Result<std::filesystem::path> locate_vudu_binary();

// Starts the engine with "serve --port 0" and waits for its ready line.
// Failure texts: "Failed to spawn sona binary at <path>: <error>", "Failed to
// read sona ready signal: <error>", "Failed to parse sona ready signal:
// <error>", the last two followed by "\n\nsona stderr: <first line>" when the
// engine wrote one.
Result<std::unique_ptr<VuduProcess>> spawn_vudu_process(const std::filesystem::path& program,
                                                        const std::optional<std::string>& ffmpeg_path, bool no_gpu,
                                                        const SpawnLimits& limits = {});

// "http://127.0.0.1:<port>"
std::string vudu_base_url(const VuduProcess& engine);
bool vudu_is_alive(VuduProcess& engine);
// The captured error output, trimmed; the buffer is left as it is.
std::string vudu_stderr_snapshot(const VuduProcess& engine);
// Waits at most `limit` for the error output of an engine that has ended to
// be read to its end, so that a snapshot holds its last words.
void await_stderr_end(const VuduProcess& engine, std::chrono::milliseconds limit);
// The first language named after "auto-detected language:" in the captured
// output, then the buffer is emptied.
std::optional<std::string> detected_language_from_stderr(VuduProcess& engine);
std::optional<std::string> detected_language_in(std::string_view captured);
void kill_vudu_process(VuduProcess& engine);

// " \n\nsona stderr: <text>" when `text` is not empty, else nothing.
std::string stderr_tail(std::string_view text);

// Engines running in this process right now.
int running_engines();

}  // namespace qm::integrations::transcription
