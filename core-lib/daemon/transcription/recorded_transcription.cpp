#include "core-lib/daemon/transcription/recorded_transcription.h"

#include "codec/codec.h"
#include "core-lib/daemon/state/daemon_state.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/transcription/pending_voice_asset.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "core-lib/vault/setup_answer.h"
#include "core-lib/workers/gpu_scheduler.h"

namespace qm::daemon {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kRecordedTranscriptionLog = "quillmoor::daemon::server";

models::RecordReply failure(std::string text) {
  models::RecordReply r;
  r.error = std::move(text);
  return r;
}
}  // namespace

models::RecordReply handle_transcriptions_record(DaemonState& state, const models::RecordQuery& query,
                                                 const services::RecordingBytes& body) {
  if (body.size() == 0) return failure(std::string(kEmptyAudioBody));

  Result<fs::path> note = fail("");
  {
    // Neither the index nor the scheduler is replaced while the asset is
    // created, indexed and queued.
    auto index = state.registry_index->blocking_read();
    auto scheduler = state.gpu_scheduler.blocking_read();

    std::optional<base::UtcTime> captured_at;
    if (query.captured_at) {
      if (auto t = base::parse_rfc3339(*query.captured_at, base::Rfc3339::strict)) captured_at = *t;
    }
    auto config = config::load_config();
    if (!config) {
      note = fail(std::string(services::kFailedToLoadConfig));
    } else {
      services::AppRecording details;
      details.ext = services::clean_recording_extension(query.ext);
      details.language = query.language;
      details.source_clip = query.clip;
      details.captured_at = captured_at;
      details.ephemeral = query.ephemeral;
      note = services::save_app_recording(*config, index->get(), body, details);
    }
    if (note) {
      if (state.gpu_wake) state.gpu_wake->notify_one();
      if (*scheduler) (*scheduler)->enqueue(std::nullopt, config->whisper_model, *note, models::GpuWorkType::whisper);
    }
  }
  if (!note) return failure(note.error().display());

  const std::string note_text = base::lossy_utf8(note->native());
  models::RecordReply reply;
  reply.answers_linked = json::Value();
  if (query.answers && !query.answers->empty()) {
    auto linked = vault::link_setup_answer(fs::path(*query.answers), *note);
    if (linked) {
      reply.answers_linked = json::Value(true);
    } else {
      log::warn(kRecordedTranscriptionLog, "Setup answer: not linked: {}", linked.error().message());
      reply.answers_linked = json::Value(linked.error().message());
    }
  }
  state.event_emitter->emit("voice-memo-recorded", codec::to_json_value(models::FilePathEvent{note_text}));
  if (!query.ephemeral) {
    state.event_emitter->emit("registry-updated", json::Value::object());
    state.event_emitter->emit("timeline-updated", json::Value::object());
  }
  reply.file_path = note_text;
  reply.ok = true;
  return reply;
}

}  // namespace qm::daemon
