#include "core-lib/daemon/listen/listen_audio.h"

#include "core-lib/daemon/state/api_failure.h"
#include "core-lib/runtime/async.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "core-lib/services/transcription/app_recording.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/listen_registry.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "base/log.h"
#include "base/text.h"
#include "core-lib/workers/gpu_scheduler.h"

namespace qm::daemon {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using models::ListenState;
using runtime::Task;

namespace {
constexpr std::string_view kListenAudioLog = "quillmoor::daemon::listen";

// Fails an open request; a missing or ended one is passed over.
void fail_request(std::string_view id, std::string reason) {
  (void)services::set_listen_state(id, ListenState::failed, services::ListenUpdate::with_reason(std::move(reason)));
}

struct Filed {
  fs::path note;
};

// Writes the recording into Media and its pending note; the error's message
// is the filing failure.
Result<Filed> save_listen_recording(const models::AppConfig& config, index::RegistryIndex* index,
                                    const std::string& body, const std::string& ext,
                                    const std::optional<std::string>& language, bool keep) {
  services::AppRecording details;
  details.ext = ext;
  details.language = language;
  details.ephemeral = !keep;
  auto note = services::save_app_recording(config, index, services::RecordingBytes{.bytes = body}, details);
  if (!note) return std::unexpected(std::move(note.error()));
  return Filed{*note};
}
}  // namespace

Task<json::Value> receive_listen_audio(std::shared_ptr<DaemonState> state, std::string id,
                                       models::listen::AudioQuery query, std::string body, ListenAudioDeps deps) {
  if (body.empty()) {
    fail_request(id, "the recording was empty");
    co_return api_failure("Empty audio body");
  }
  const std::string ext = services::clean_recording_extension(query.ext);
  auto update =
      query.duration ? services::ListenUpdate::with_duration(*query.duration) : services::ListenUpdate::none();
  auto claimed = services::set_listen_state(id, ListenState::transcribing, std::move(update));
  if (!claimed) co_return api_failure(claimed.error().message());
  auto rx = state->subscribe();  // before filing: no status event is missed

  Result<Filed> filed = fail("");
  std::string model;
  {
    // The index, then the GPU queue, held in that order until the job is queued.
    auto index_hold = co_await runtime::read(*state->registry_index);
    index::RegistryIndex* index = index_hold->get();
    auto gpu_hold = co_await runtime::read(state->gpu_scheduler);
    auto request = *claimed;
    filed = co_await runtime::run_blocking([&]() -> Result<Filed> {
      auto config = config::load_config();
      if (!config) return fail(std::string(services::kFailedToLoadConfig));
      model = config->whisper_model;
      return save_listen_recording(*config, index, body, ext, request.language, request.keep);
    });
    if (filed) {
      state->transcription_abort->store(true);
      if (state->gpu_wake) state->gpu_wake->notify_one();
      if (const std::shared_ptr<workers::GpuScheduler>& gpu = *gpu_hold)
        gpu->enqueue_with_priority(std::nullopt, model, filed->note, models::GpuWorkType::whisper,
                                   workers::GpuPriority::Immediate);
    }
  }
  if (!filed) {
    std::string text = "could not file the recording: " + filed.error().message();
    fail_request(id, text);
    co_return api_failure(std::move(text));
  }
  std::string note_text = base::lossy_utf8(filed->note.native());
  if (claimed->keep) services::set_listen_file_path(id, note_text);
  auto executor = co_await asio::this_coro::executor;
  auto job = listen_transcription_watch(id, note_text, std::move(rx), deps.watch_deadline);
  asio::co_spawn(executor, std::move(job), asio::detached);
  json::Object o;
  o["ok"] = true;
  o["file_path"] = note_text;
  co_return json::Value(std::move(o));
}

Task<void> listen_transcription_watch(std::string id, std::string note, runtime::EventReceiver rx,
                                      std::chrono::steady_clock::duration deadline_in) {
  const auto deadline = std::chrono::steady_clock::now() + deadline_in;
  for (;;) {
    auto got = co_await runtime::until(runtime::recv(rx), deadline);
    if (!got) {
      fail_request(id, "transcription did not finish");
      co_return;
    }
    if (got->kind == runtime::Received<runtime::EventPtr>::closed) {
      fail_request(id, "the daemon stopped");
      co_return;
    }
    if (got->kind == runtime::Received<runtime::EventPtr>::lagged) {
      if (auto text = services::done_transcript_from_note(note)) {
        (void)services::set_listen_state(id, ListenState::done, services::ListenUpdate::with_text(*text));
        co_return;
      }
      continue;
    }
    if (got->kind != runtime::Received<runtime::EventPtr>::item) continue;
    const auto& event = **got->value;
    if (event.event != "asset-status-updated" || !event.payload.is_object()) continue;
    const auto& p = event.payload.as_object();
    auto field = [&](const char* key) -> const json::Value* {
      auto it = p.find(key);
      return it == p.end() ? nullptr : &it->second;
    };
    auto* path = field("file_path");
    if (!path || !path->is_string() || path->as_string() != note) continue;
    auto* status = field("status");
    if (!status || !status->is_string()) continue;
    if (status->as_string() == "done") {
      auto* text = field("partial_text");
      (void)services::set_listen_state(
          id, ListenState::done,
          services::ListenUpdate::with_text(text && text->is_string() ? text->as_string().str() : std::string()));
      co_return;
    }
    if (status->as_string() == "failed") {
      auto* detail = field("detail");
      fail_request(id, detail && detail->is_string() ? detail->as_string() : "transcription failed");
      co_return;
    }
  }
}

}  // namespace qm::daemon
