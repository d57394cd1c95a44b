// g++ 12 pairs an Asio coroutine frame's allocation with the wrong delete
// when a coroutine awaits through a function object, and warns about a
// mismatch that is not there (the frame's own operator delete is called).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include "core-lib/integrations/transcription/dezozodirud.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include "codec/codec.h"
#include "core-lib/integrations/transcription/model_download.h"
#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/integrations/transcription/transcription_stats.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "base/line_assembler.h"
#include "base/log.h"
#include "base/media_converter.h"
#include "base/optional_words.h"
#include "base/text.h"
#include "core/models/speech_models.h"
#include "core/models/vudu_wire.h"
#include "platform/files.h"
#include "platform/system.h"

namespace qm::integrations::transcription {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using runtime::Task;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWhisper = "quillmoor::integrations::transcription::whisper";
constexpr std::string_view kVudu = "quillmoor::integrations::transcription::vudu";

struct Switches {
  bool cpu_only = false;
  bool gpu_only = false;
};
Switches read_switches() {
  auto config = config::load_config();
  if (!config) return {};
  return {config->cpu_only_transcription, config->gpu_only_transcription};
}

Task<Result<std::unique_ptr<VuduProcess>>> spawn_on_pool(fs::path program, std::optional<std::string> ffmpeg,
                                                         bool no_gpu, SpawnLimits limits) {
  auto start = [program = std::move(program), ffmpeg = std::move(ffmpeg), no_gpu, limits] {
    return spawn_vudu_process(program, ffmpeg, no_gpu, limits);
  };
  co_return co_await runtime::run_blocking(std::move(start));
}

// Whether the model's file is there and whole; an error of the check counts
// as missing.
bool model_present(const Dezozodirud& d) {
  if (d.state->model_path.get().empty()) return false;
  auto ready = models::resolve_speech_model_file(d.model_name());
  return ready && *ready;
}

}  // namespace

Dezozodirud new_dezozodirud(std::string model_name, std::string model_path, EngineSettings settings) {
  auto state = std::make_shared<DezozodirudState>();
  state->model_name = std::move(model_name);
  state->settings = std::move(settings);
  state->model_path.set(fs::path(model_path));
  return Dezozodirud{std::move(state)};
}

Dezozodirud dezozodirud_for_model(std::string model_name, EngineSettings settings) {
  auto path = models::speech_model_path(model_name);
  std::string text = path ? base::lossy_utf8(path->string()) : std::string();
  return new_dezozodirud(std::move(model_name), std::move(text), std::move(settings));
}

void record_gpu_attempt_time(const Dezozodirud& d) { d.state->last_gpu_attempt.set(Clock::now()); }

std::optional<Clock::duration> last_gpu_attempt_time(const Dezozodirud& d) {
  auto at = d.state->last_gpu_attempt.get();
  if (!at) return std::nullopt;
  return Clock::now() - *at;
}

Task<Result<void>> load_vudu_model(VuduProcess& engine, std::string model_path, std::optional<std::uint32_t> gpu_device,
                                   const EngineSettings& settings) {
  models::LoadModelRequest body{model_path, gpu_device, engine.no_gpu ? std::optional<bool>(true) : std::nullopt};
  base::HttpRequest request =
      base::HttpRequest::json("POST", vudu_base_url(engine) + "/v1/models/load", codec::to_json_text(body));
  request.timeout = settings.load_timeout;
  Error last_error;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) {
      if (!vudu_is_alive(engine)) {
        auto last_words = [&engine] { await_stderr_end(engine, std::chrono::seconds(1)); };
        co_await runtime::run_blocking(std::move(last_words));
        co_return fail("Vudu process died during model loading" + stderr_tail(vudu_stderr_snapshot(engine)));
      }
      log::info(kVudu, "Retrying load_model (attempt {})", attempt);
      co_await runtime::sleep_for(settings.load_retry_base * (1 << (attempt - 1)));
    }
    auto exchange = [&engine, &request]() -> Result<std::pair<int, std::string>> {
      auto reply = engine.http.send(request);
      if (!reply) return fail(std::move(reply.error()));
      const int status = reply->status();
      if (status >= 200 && status < 300) return std::pair{status, std::string()};
      auto text = reply->text();
      return std::pair{status, text ? *text : std::string()};
    };
    auto answer = co_await runtime::run_blocking(std::move(exchange));
    if (!answer) {
      last_error = answer.error();
      if (last_error.display().ends_with("operation timed out"))
        co_return fail(fmt::format("Vudu load_model failed: no answer within {} s",
                                   std::chrono::duration_cast<std::chrono::seconds>(settings.load_timeout).count()));
      continue;
    }
    if (answer->first >= 200 && answer->first < 300) {
      log::info(kVudu, "Vudu model loaded: {}", model_path);
      co_return Result<void>();
    }
    co_return fail("Vudu load_model failed: " + answer->second);
  }
  co_return fail("Failed to send load_model request to sona after 3 attempts: " + last_error.display() +
                 stderr_tail(vudu_stderr_snapshot(engine)));
}

Task<Result<void>> ensure_vudu_ready(Dezozodirud d) {
  DezozodirudState& s = *d.state;
  {
    auto slot = co_await runtime::lock(s.slot);
    if (*slot && vudu_is_alive(**slot)) {
      const bool cpu_only = read_switches().cpu_only;
      const auto since = last_gpu_attempt_time(d);
      const bool recent = since && std::chrono::duration_cast<std::chrono::seconds>(*since) < s.settings.gpu_retry;
      if (cpu_only || !(*slot)->no_gpu || recent) {
        log::info(kWhisper, "Vudu process already initialized and alive");
        co_return Result<void>();
      }
      auto in_flight = s.in_flight.try_lock();
      if (!in_flight) {
        log::debug(kWhisper, "Vudu is on the CPU fallback but a transcription is in flight; deferring the Metal retry");
        co_return Result<void>();
      }
      const std::string age =
          since ? fmt::format("{}s ago", std::chrono::duration_cast<std::chrono::seconds>(*since).count())
                : std::string("never in this process");
      log::warn(kWhisper, "Vudu is running on the CPU fallback (last GPU attempt: {}); recycling it to retry Metal",
                age);
      std::unique_ptr<VuduProcess> old = std::move(*slot);
      auto stop = [p = std::shared_ptr<VuduProcess>(std::move(old))]() mutable { p.reset(); };
      co_await runtime::run_blocking(std::move(stop));
    } else if (*slot) {
      log::warn(kWhisper, "Vudu process was initialized but is no longer alive, reinitializing...");
      slot->reset();
    }
  }

  // The model file: never fetched, nor loaded, for a model the engine cannot run.
  if (auto refused = unrunnable_model_error(s.model_name)) co_return fail(std::move(*refused));
  if (!model_present(d)) {
    const fs::path wanted = s.model_path.get();
    log::info(kWhisper, "Whisper model not found at: {}, attempting auto-download...", wanted.string());
    auto fetch = [name = s.model_name] { return ensure_model_downloaded(name); };
    auto fetched = co_await runtime::run_blocking(std::move(fetch));
    if (!fetched) co_return fail(std::move(fetched.error()));
    s.model_path.set(*fetched);
    log::info(kWhisper, "Model {} ready at: {}", s.model_name, fetched->string());
  }
  const std::string model_path = s.model_path.get().string();
  if (!base::is_valid_utf8(model_path)) co_return fail("Invalid model path");

  // The engine.
  fs::path program;
  if (s.settings.program) {
    program = *s.settings.program;
  } else {
    auto located = co_await runtime::run_blocking([] { return locate_vudu_binary(); });
    if (!located) co_return fail(std::move(located.error()));
    program = *located;
  }
  log::info(kWhisper, "Using sona binary at: {}", program.string());
  std::optional<std::string> ffmpeg;
  if (auto found = base::bundled_ffmpeg_path()) ffmpeg = *found;
  const Switches sw = read_switches();

  std::unique_ptr<VuduProcess> engine;
  if (sw.cpu_only) {
    log::info(kWhisper, "CPU-only transcription enabled; skipping GPU attempt");
    auto started = co_await spawn_on_pool(program, ffmpeg, true, s.settings.spawn);
    if (!started) co_return fail(std::move(started.error()));
    engine = std::move(*started);
    auto loaded = co_await load_vudu_model(*engine, model_path, std::nullopt, s.settings);
    if (!loaded) co_return fail("Failed to load model in CPU-only mode: " + loaded.error().display());
    log::info(kWhisper, "Vudu model loaded successfully (CPU-only by config)");
  } else {
    record_gpu_attempt_time(d);
    auto started = co_await spawn_on_pool(program, ffmpeg, false, s.settings.spawn);
    if (!started) co_return fail(std::move(started.error()));
    engine = std::move(*started);
    auto loaded = co_await load_vudu_model(*engine, model_path, std::nullopt, s.settings);
    if (loaded) {
      log::info(kWhisper, "Vudu model loaded successfully with GPU");
    } else if (sw.gpu_only) {
      engine.reset();
      co_return fail(
          "GPU-only transcription is enabled but sona failed to load the model with GPU: " + loaded.error().display() +
          ". Disable 'GPU-only transcription' in Settings to allow CPU fallback.");
    } else {
      // Without any graphics device the GPU try is bound to fail on every
      // start; that is no news to the person, so it is only a debug line.
      log::at(platform::gpu_device_present() ? log::Level::warn : log::Level::debug, kWhisper,
              "Failed to load model with GPU: {}. Retrying without GPU...", loaded.error().display());
      engine.reset();
      auto cpu = co_await spawn_on_pool(program, ffmpeg, true, s.settings.spawn);
      if (!cpu) co_return fail(std::move(cpu.error()));
      engine = std::move(*cpu);
      auto again = co_await load_vudu_model(*engine, model_path, std::nullopt, s.settings);
      if (!again) co_return fail("Failed to load model even without GPU: " + again.error().display());
      log::info(kWhisper, "Vudu model loaded successfully without GPU (CPU-only fallback)");
    }
  }
  auto slot = co_await runtime::lock(s.slot);
  std::unique_ptr<VuduProcess> replaced = std::exchange(*slot, std::move(engine));
  co_return Result<void>();
}

void reset_vudu_process(const Dezozodirud& d, asio::any_io_executor executor) {
  auto work = [d]() -> Task<> {
    std::unique_ptr<VuduProcess> old;
    {
      auto slot = co_await runtime::lock(d.state->slot);
      if (*slot) log::info(kWhisper, "Resetting Vudu process (killing for fresh recreation)");
      old = std::move(*slot);
    }
    if (old) {
      auto stop = [p = std::shared_ptr<VuduProcess>(std::move(old))]() mutable { p.reset(); };
      co_await runtime::run_blocking(std::move(stop));
    }
  };
  asio::co_spawn(executor, std::move(work), asio::detached);
}

Task<bool> vudu_process_running(Dezozodirud d) {
  auto slot = co_await runtime::lock(d.state->slot);
  co_return *slot&& vudu_is_alive(**slot);
}

std::optional<WhisperBackend> whisper_backend(const Dezozodirud& d) {
  auto slot = d.state->slot.try_lock();
  if (!slot || !**slot) return std::nullopt;
  const bool no_gpu = (**slot)->no_gpu;
  std::optional<bool> cpu_only;
  if (auto config = config::load_config()) cpu_only = config->cpu_only_transcription;
  return backend_of_engine(no_gpu, cpu_only);
}

// ---- One transcription ----

namespace {

using Outcome = std::expected<Transcript, TranscribeError>;

// One item of the answer: an event, a stream error, or the end.
struct StreamItem {
  enum class Kind { event, error, end, stalled } kind = Kind::end;
  models::VuduEvent event;
  std::string error;
};

// Reads the answer's body into events: whole lines only, a line split across
// chunks is put together first.
class EventReader {
 public:
  explicit EventReader(base::HttpResponse response) : response_(std::move(response)) {}

  // The next item, waiting at most until `deadline` for the engine.
  StreamItem next(Clock::time_point deadline) {
    for (;;) {
      if (!ready_.empty()) {
        StreamItem item{StreamItem::Kind::event, std::move(ready_.front()), {}};
        ready_.erase(ready_.begin());
        return item;
      }
      if (ended_) return StreamItem{};
      const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                                 std::chrono::milliseconds(0));
      auto piece = response_.next_piece(left);
      if (!piece)
        return StreamItem{StreamItem::Kind::error, {}, "Error reading sona stream chunk: " + piece.error().display()};
      if (piece->kind == base::BodyPiece::Kind::waited) return StreamItem{StreamItem::Kind::stalled, {}, {}};
      if (piece->kind == base::BodyPiece::Kind::end) {
        ended_ = true;
        if (auto last = lines_.finish()) take(*last);
        continue;
      }
      for (const std::string& line : lines_.push(piece->data)) take(line);
    }
  }

 private:
  void take(const std::string& raw) {
    const std::string text = base::lossy_utf8(raw);
    const std::string_view line = base::trim(text);
    if (line.empty()) return;
    auto event = codec::read_from_text<models::VuduEvent>(line);
    if (!event) {
      log::warn(kVudu, "Failed to parse sona event: {} (line: {})", event.error().display(), line);
      return;
    }
    ready_.push_back(std::move(*event));
  }

  base::HttpResponse response_;
  base::LineAssembler lines_;
  std::vector<models::VuduEvent> ready_;
  bool ended_ = false;
};

base::HttpRequest transcription_request(const VuduProcess& engine, const fs::path& audio, const std::string& language,
                                        bool translate, std::int32_t n_threads,
                                        const std::optional<std::string>& prompt) {
  base::HttpRequest r;
  r.method = "POST";
  r.url = vudu_base_url(engine) + "/v1/audio/transcriptions";
  base::MultipartPart file;
  file.name = "file";
  file.file = audio;
  file.filename = base::lossy_utf8(audio.filename().string());
  file.content_type = "application/octet-stream";
  r.multipart.push_back(std::move(file));
  auto text_part = [&r](std::string name, std::string value) {
    base::MultipartPart p;
    p.name = std::move(name);
    p.data = std::move(value);
    r.multipart.push_back(std::move(p));
  };
  text_part("stream", "true");
  text_part("language", language);
  if (translate) text_part("translate", "true");
  text_part("n_threads", std::to_string(n_threads));
  text_part("beam_size", "5");
  text_part("sampling_strategy", "beam_search");
  if (prompt && !prompt->empty()) text_part("prompt", *prompt);
  return r;
}

// Opens the audio file as the upload will, for the failure texts.
Result<void> check_audio(const fs::path& audio) {
  // O_NONBLOCK: a FIFO under the recording's name would otherwise hold the
  // open, and this thread of the runtime with it, until a writer came.
  const int fd = ::open(audio.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail("Failed to open audio file: " + Error::from_errno(errno).display());
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) return fail("Failed to read file metadata: " + Error::from_errno(err).display());
  if (!S_ISREG(st.st_mode)) return fail("Failed to open audio file: " + std::string(platform::kNotRegularFile));
  return {};
}

TranscriptionProgress progress_of(const std::optional<double>& last_end, std::string segment_text,
                                  const std::string& text, std::uint64_t segments, float progress) {
  return TranscriptionProgress{last_end, std::move(segment_text), text, segments, progress};
}

// Sends the request to the engine in the slot and opens its answer's
// stream; a failure to send is described, and an engine that stalled is
// stopped.
Task<std::expected<std::unique_ptr<EventReader>, TranscribeError>> open_vudu_stream(
    DezozodirudState& s, const fs::path& audio_path, const std::string& audio_text, const std::string& lang,
    bool translate, std::int32_t n_threads, const std::optional<std::string>& prompt) {
  auto slot = co_await runtime::lock(s.slot);
  if (!*slot) co_return std::unexpected(Failed{"Vudu not initialized"});
  log::info(kWhisper, "Sending transcription request to Vudu...");
  VuduProcess& engine = **slot;
  std::unique_ptr<EventReader> reader;
  std::optional<std::string> failure;
  if (auto checked = check_audio(audio_path); !checked) {
    failure = checked.error().display();
  } else {
    auto request = transcription_request(engine, audio_path, lang, translate, n_threads, prompt);
    auto send = [&engine, request = std::move(request)]() -> Result<std::variant<base::HttpResponse, std::string>> {
      auto reply = engine.http.send(request);
      if (!reply) return fail(std::move(reply.error()));
      if (reply->status() >= 200 && reply->status() < 300)
        return std::variant<base::HttpResponse, std::string>(std::move(*reply));
      auto body = reply->text();
      return std::variant<base::HttpResponse, std::string>("Vudu transcribe failed: " + (body ? *body : ""));
    };
    auto sent = co_await runtime::run_blocking(std::move(send));
    if (!sent)
      failure = std::string(kSendFailedPrefix) + ": " + sent.error().display();
    else if (auto* refused = std::get_if<std::string>(&*sent))
      failure = *refused;
    else
      reader = std::make_unique<EventReader>(std::move(std::get<base::HttpResponse>(*sent)));
  }
  if (failure) {
    TranscribeError error = describe_transcribe_error(*failure, fs::path(audio_text));
    if (std::holds_alternative<Stalled>(error)) {
      std::unique_ptr<VuduProcess> gone = std::move(*slot);
      auto stop = [p = std::shared_ptr<VuduProcess>(std::move(gone))]() mutable { p.reset(); };
      co_await runtime::run_blocking(std::move(stop));
    }
    co_return std::unexpected(std::move(error));
  }
  log::info(kWhisper, "Vudu response stream started, reading NDJSON events...");
  co_return std::move(reader);
}

// The words streamed so far in one attempt.
struct StreamedWords {
  std::string text;
  std::uint64_t segments = 0;
  std::optional<std::string> result_text;
  std::optional<double> last_end;
  double logged_at = 0;
};

// Takes one event of the stream: progress and segments are reported as they
// come, the final text is kept, and an error event ends the transcription.
std::optional<Failed> take_vudu_event(StreamedWords& w, const models::VuduEvent& event,
                                      const ProgressCallback& on_progress) {
  if (auto* p = std::get_if<models::VuduProgress>(&event)) {
    log::debug(kWhisper, "Vudu progress: {}%", p->progress);
    if (on_progress)
      on_progress(progress_of(w.last_end, {}, w.text, w.segments, static_cast<float>(p->progress) / 100.0f));
  } else if (auto* seg = std::get_if<models::VuduSegment>(&event)) {
    ++w.segments;
    w.last_end = seg->end;
    if (w.segments == 1) {
      log::info(kWhisper, "First segment received from Vudu (end={:.1f}s)", seg->end);
      w.logged_at = seg->end;
    } else if (seg->end - w.logged_at >= 60.0) {
      w.logged_at = seg->end;
      log::info(kWhisper, "Transcribing\u2026 {:.0f}s of audio done ({} segments)", seg->end, w.segments);
    }
    w.text += seg->text;
    if (on_progress) on_progress(progress_of(w.last_end, seg->text, w.text, w.segments, 0.0f));
    log::debug(kWhisper, "Segment {}: {}", w.segments, base::trim(seg->text));
  } else if (auto* r = std::get_if<models::VuduResult>(&event)) {
    w.result_text = r->text;
  } else if (auto* e = std::get_if<models::VuduError>(&event)) {
    log::error(kWhisper, "Vudu transcription error: {}", e->message);
    return Failed{"Vudu error: " + e->message};
  }
  return std::nullopt;
}

}  // namespace

Task<Outcome> transcribe_with_vudu(Dezozodirud d, fs::path audio_path, std::optional<std::string> language,
                                   bool translate, ProgressCallback on_progress, PreemptFlag preempt) {
  DezozodirudState& s = *d.state;
  if (auto ready = co_await ensure_vudu_ready(d); !ready) co_return std::unexpected(Failed{ready.error().display()});
  auto in_flight = co_await runtime::lock(s.in_flight);

  log::info(kWhisper, "Transcribing file: {} (language: {}, translate: {})", audio_path.string(),
            base::quoted_or_none(language), translate ? "true" : "false");
  const std::string lang = language && !language->empty() ? *language : std::string("auto");
  std::optional<std::string> prompt;
  if (auto config = config::load_config(); config && !config->whisper_initial_prompt.empty())
    prompt = config->whisper_initial_prompt;
  const std::int32_t n_threads = cpu_thread_count();
  const std::string audio_text = base::lossy_utf8(audio_path.string());
  const auto started = Clock::now();
  std::uint32_t attempts = 0;
  auto preempted = [&] { return preempt && preempt->load(); };

  for (;;) {
    StreamedWords words;

    auto opening = open_vudu_stream(s, audio_path, audio_text, lang, translate, n_threads, prompt);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    std::unique_ptr<EventReader> reader = std::move(*opened);
    if (preempted()) {
      log::info(kWhisper, "Transcription aborted (preempted)");
      co_return std::unexpected(Preempted{});
    }

    std::optional<std::string> retry_error;
    for (bool streaming = true; streaming;) {
      const auto deadline = Clock::now() + s.settings.stall;
      auto next = [&reader, deadline] { return reader->next(deadline); };
      auto got = co_await runtime::run_blocking(std::move(next));
      if (!got) co_return std::unexpected(Failed{got.error().display()});
      StreamItem& item = *got;
      switch (item.kind) {
        case StreamItem::Kind::stalled:
          log::warn(kWhisper, "Transcription stalled \u2014 no progress from sona for {}s",
                    std::chrono::duration<double>(s.settings.stall).count());
          co_return std::unexpected(Timeout{});
        case StreamItem::Kind::end:
          streaming = false;
          continue;
        case StreamItem::Kind::error:
          if (words.segments == 0 && attempts < 2 && is_transient_stream_error(item.error)) {
            retry_error = item.error;
            streaming = false;
            continue;
          }
          log::error(kWhisper, "Vudu stream error: {}", item.error);
          co_return std::unexpected(Failed{"Vudu stream error: " + item.error});
        case StreamItem::Kind::event:
          break;
      }
      if (auto failed = take_vudu_event(words, item.event, on_progress)) co_return std::unexpected(std::move(*failed));
      if (preempted()) {
        log::info(kWhisper, "Transcription aborted (preempted)");
        co_return std::unexpected(Preempted{});
      }
    }

    if (retry_error) {
      ++attempts;
      log::warn(kWhisper, "Vudu stream error on attempt {} (retrying): {}", attempts, *retry_error);
      co_await runtime::sleep_for(s.settings.stream_retry_base * (1 << std::min<std::uint32_t>(attempts - 1, 3)));
      reader.reset();
      continue;
    }
    reader.reset();

    std::string final_text;
    if (!words.text.empty())
      final_text = std::move(words.text);
    else if (words.result_text)
      final_text = std::move(*words.result_text);
    else
      co_return std::unexpected(Failed{"No segments found in transcription"});

    std::optional<std::string> detected;
    bool no_gpu = false;
    {
      auto slot = co_await runtime::lock(s.slot);
      if (*slot) {
        detected = detected_language_from_stderr(**slot);
        no_gpu = (*slot)->no_gpu;
      }
    }
    if (detected) log::info(kWhisper, "Detected language from Vudu: {}", *detected);
    log::info(kWhisper, "Transcription complete: {} chars from {} segments", final_text.size(), words.segments);
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    append_transcription_stats({.model = s.model_name,
                                .backend = no_gpu ? StatsBackend::cpu : StatsBackend::vulkan,
                                .n_threads = cpu_thread_count(),
                                .beam_size = 5,
                                .language = lang,
                                .detected_language = detected,
                                .audio_duration_secs = words.last_end.value_or(0.0),
                                .transcribe_secs = elapsed,
                                .text_chars = final_text.size(),
                                .segment_count = words.segments});
    co_return Transcript{words.last_end, std::move(final_text), std::move(detected)};
  }
}

}  // namespace qm::integrations::transcription
