#include "core-lib/workers/whisper_processor.h"

#include <atomic>
#include <fmt/core.h>

#include "core-lib/runtime/async.h"
#include "core-lib/services/persons_answer.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "base/bounded_read.h"
#include "base/error_texts.h"
#include "base/fs_error.h"
#include "base/log.h"
#include "core-lib/vault/setup_answer.h"
#include "base/optional_words.h"
#include "base/text.h"
#include "core-lib/workers/apple_speech.h"
#include "core-lib/workers/held_transcripts.h"
#include "core-lib/workers/note_writers.h"
#include "core-lib/workers/transcription_outcome.h"
#include "core-lib/workers/status_words.h"
#include "platform/folders.h"
#include "platform/system.h"

// g++ 12 pairs Asio's recycling frame allocator with the global delete when a
// coroutine awaits a std::function's awaitable, and warns about a mismatch
// that is not there.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace qm::workers {

namespace {

using runtime::Task;
using Reply = Result<AssetStatusUpdate>;
constexpr std::string_view kWhisperProcessorLog = "quillmoor::workers::whisper_processor";

// The note's audio was cancelled (by the person, while the job ran).
bool cancelled_on_disk(const std::filesystem::path& note) {
  auto text = base::read_bounded(note, base::FileKind::note);
  if (!text) return false;
  auto fm = models::parse_asset_frontmatter(*text);
  return fm && fm->audio_status == models::AudioStatus::cancelled;
}

std::string failed_text(std::string_view text) { return "Failed(" + log::quoted(text) + ")"; }

void publish(const std::shared_ptr<runtime::EventEmitter>& emitter, const std::string& note, bool is_video,
             std::string_view detail, std::optional<std::string> visual = std::nullopt) {
  if (!emitter) return;
  AssetStatusUpdate u;
  u.file_path = note;
  u.status = "processing";
  u.audio_status = "processing";
  u.visual_status = std::move(visual);
  u.item_type = item_type_of(is_video);
  u.detail = std::string(detail);
  publish_asset_status(*emitter, u);
}

void publish_back(const std::shared_ptr<runtime::EventEmitter>& emitter, const std::string& note, bool is_video,
                  std::string_view detail) {
  if (!emitter) return;
  AssetStatusUpdate u;
  u.file_path = note;
  u.status = "pending";
  u.audio_status = "pending";
  u.item_type = item_type_of(is_video);
  u.detail = std::string(detail);
  publish_asset_status(*emitter, u);
}

bool exists_now(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(p, ec));
}

// The recording a done note names, for auto-delete and ephemeral notes.
std::optional<std::filesystem::path> recording_of(const WhisperJob& job, const models::AssetFrontmatter& fm) {
  if (!fm.source_file) return std::nullopt;
  if (job.is_video) return std::filesystem::path(*fm.source_file);
  auto path = services::resolve_audio_source_path(job.note, *fm.source_file, fm);
  if (!path) return std::nullopt;
  return *path;
}

std::optional<std::string> engine_language(const std::string& effective) {
  if (effective.empty() || effective == "auto") return std::nullopt;
  return effective;
}

// Where a write to the job's note goes: its path with every link followed,
// admitted only inside the vault.
Result<std::filesystem::path> note_target(const WhisperJob& job) {
  auto admitted = job.fence.admit(job.note, services::FenceAct::change);
  if (!admitted) return fail(Error(admitted.error()));
  return std::move(*admitted);
}

Result<void> rewrite_note(const WhisperJob& job, const models::AssetFrontmatter& fm) {
  auto target = note_target(job);
  if (!target) return fail(std::move(target).error());
  return rewrite_asset_frontmatter(*target, fm);
}

// Deletes a file of the job (its recording, an ephemeral note) when it lies
// inside the vault; a file elsewhere is left alone with a warning.
bool remove_inside(const WhisperJob& job, const std::filesystem::path& file, std::string_view what,
                   std::error_code& ec) {
  auto admitted = job.fence.admit(file, services::FenceAct::remove);
  if (!admitted) {
    log::warn(kWhisperProcessorLog, "Not deleting the {}: {}", what, admitted.error().message());
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  }
  return std::filesystem::remove(*admitted, ec);
}

std::string stalled_text(std::string_view text) { return "Stalled(" + log::quoted(text) + ")"; }

// The end of a job once its outcome is in `fm`: the note written (or, when
// it cannot be, the outcome held and offered again), the recording deleted
// when asked, and the final update.
Reply finish_job(const WhisperJob& job, models::AssetFrontmatter& fm, const std::string& transcript, bool answered,
                 const std::optional<std::string>& read_transcription, std::optional<std::uint16_t> photo_port,
                 bool auto_delete_recording, bool held_already = false) {
  const std::string& shown = job.note_text;
  auto target = note_target(job);
  if (!target) {
    log::warn(kWhisperProcessorLog, "{}", target.error().display());
    return fail(failed_text(target.error().display()));
  }
  const models::AssetFrontmatter outcome = fm;  // the fallback write adds the transcript to `fm`
  auto written = write_outcome_note(*target, fm, job.is_video, transcript, photo_port);
  if (!written) {
    // Nothing heard is lost: the outcome waits (in memory and in the cache
    // folder) until the note can take it, and the scanner offers the note
    // again meanwhile.
    if (!held_already) held_transcripts().hold(HeldTranscript{job.note, job.is_video, outcome, transcript, answered});
    return fail(
        stalled_text("The note could not be written; its outcome is kept and written when it "
                     "can be: " +
                     written.error().display()));
  }
  if (held_transcripts().release(job.note))
    log::info(kWhisperProcessorLog, "The held outcome of {} is in the note now", shown);
  log::info(kWhisperProcessorLog, "File written for {}, returning status={} for UI event", shown,
            asset_status_name(fm.status));

  const bool done = fm.audio_status == models::AudioStatus::done;
  // A setup card waiting on this recording is answered with its words. Words
  // this job heard are the person's, with their receipt, kept before the
  // card so that no reader ever sees the answer without it; a note's text
  // read back (a round can write notes) is not.
  if (done && !job.registry.empty()) {
    vault::BeforeSetupAnswer keep_receipt;
    if (answered)
      keep_receipt = [&](const std::filesystem::path& card, std::string_view text) -> Result<void> {
        auto kept = services::record_heard_setup_answer(job.registry.parent_path(), card, text);
        if (!kept) return fail(kept.error().context("the receipt of the spoken answer was not kept"));
        return {};
      };
    (void)vault::apply_recording_to_setup_cards(
        job.registry, job.note, answered ? std::optional<std::string>(transcript) : read_transcription, keep_receipt);
  }
  if (done && written->may_delete_source && auto_delete_recording) {
    if (auto recording = recording_of(job, fm); recording && exists_now(*recording)) {
      std::error_code ec;
      if (remove_inside(job, *recording, "recording", ec)) {
        log::info(kWhisperProcessorLog, "Auto-deleted source recording: {}", base::display_path(*recording));
        fm.transcription_accepted = true;
        fm.transcript_only = true;
        (void)write_outcome_note(*target, fm, job.is_video, transcript, photo_port);
      } else {
        log::warn(kWhisperProcessorLog, "Failed to auto-delete source recording {}: {}", base::display_path(*recording),
                  ec.message());
      }
    }
  }
  AssetStatusUpdate update = final_status_update(
      shown, fm, job.is_video, answered ? std::optional<std::string>(transcript) : read_transcription);
  if (done && written->may_delete_source && fm.ephemeral.value_or(false)) {
    std::error_code ec;
    if (auto recording = recording_of(job, fm);
        recording && exists_now(*recording) && !remove_inside(job, *recording, "recording", ec))
      log::warn(kWhisperProcessorLog, "Ephemeral: failed to delete source audio {}: {}", base::display_path(*recording),
                ec.message());
    if (remove_inside(job, job.note, "note", ec))
      log::info(kWhisperProcessorLog, "Ephemeral: deleted asset markdown {} after transcription", shown);
    else
      log::warn(kWhisperProcessorLog, "Ephemeral: failed to delete asset markdown {}: {}", shown, ec.message());
  }
  return update;
}

}  // namespace

std::string engine_error_debug_text(const EngineError& error) {
  switch (error.kind) {
    case EngineError::Kind::preempted:
      return "Preempted";
    case EngineError::Kind::timeout:
      return "Timeout";
    case EngineError::Kind::not_applicable:
      return "NotApplicable(" + log::quoted(error.text) + ")";
    case EngineError::Kind::stalled:
      return "Stalled(" + log::quoted(error.text) + ")";
    case EngineError::Kind::failed:
      return failed_text(error.text);
  }
  return failed_text(error.text);
}

std::filesystem::path video_audio_temp_path(const std::filesystem::path& source) {
  static std::atomic<std::uint64_t> counter{0};
  std::string stem = source.stem().string();
  if (stem.empty() || !base::is_valid_utf8(stem)) stem = "video";
  auto folder = platform::user_temp_folder();
  const std::filesystem::path base = folder ? *folder : platform::user_temp_folder_path();
  return base / fmt::format("qm_video_audio_{}_{}_{}.wav", stem, platform::current_process_id(), ++counter);
}

namespace {

// The reply for a note whose transcript is already on disk.
AssetStatusUpdate already_on_disk_update(const std::string& shown, const models::AssetFrontmatter& fm, bool is_video) {
  AssetStatusUpdate u;
  u.file_path = shown;
  u.status = "done";
  u.audio_status = "done";
  u.visual_status = visual_status_word(fm.visual_status);
  u.item_type = item_type_of(is_video);
  u.detail = "already_on_disk";
  u.partial_text = fm.transcription;
  return u;
}

// Loads the speech model when the engine is not running yet; a failure to
// load is only logged, and the transcription itself then reports it.
Task<void> prepare_speech_engine(const SpeechEngine& engine, const std::shared_ptr<runtime::EventEmitter>& emitter,
                                 const std::string& shown, bool is_video) {
  bool running = false;
  if (engine.is_running) {
    auto check = engine.is_running;
    auto asked = check();
    running = co_await std::move(asked);
  }
  if (running || !engine.ensure_ready) co_return;
  publish(emitter, shown, is_video, "loading_model");
  auto ensure = engine.ensure_ready;
  auto readying = ensure();
  if (auto ready = co_await std::move(readying); !ready)
    log::warn(kWhisperProcessorLog, "Loading the speech model before transcribing failed: {}", ready.error().display());
}

// Extracts a video's audio track from `source_file` to `out`; the engine's
// error when it could not.
Task<std::optional<EngineError>> extract_video_track_audio(const SpeechEngine& engine, const std::string& source_file,
                                                           const std::filesystem::path& out) {
  const std::filesystem::path source(source_file);
  Result<std::expected<void, ConvertFailure>> converted =
      std::expected<void, ConvertFailure>(std::unexpected(ConvertFailure{false, "no media converter"}));
  if (engine.convert_audio) {
    // Named before the await: g++ 12 may destroy an awaited temporary twice.
    auto convert = [&engine, source, out] { return engine.convert_audio(source, out, std::chrono::seconds(120)); };
    converted = co_await runtime::run_blocking(std::move(convert));
  }
  if (!converted) {
    co_return EngineError{EngineError::Kind::stalled, "ffmpeg extract task panicked: " + converted.error().display()};
  }
  if (!*converted) {
    const ConvertFailure& f = converted->error();
    co_return f.timed_out
        ? EngineError{EngineError::Kind::stalled, "ffmpeg video-audio extraction exceeded 120s for " + source_file}
        : EngineError{EngineError::Kind::failed, "Failed to extract video audio: " + f.text};
  }
  co_return std::nullopt;
}

// A preempted or stalled job goes back to waiting: the note loses its lock,
// and a stalled one is pending again for a retry.
Reply put_back_to_waiting(const WhisperJob& job, const std::shared_ptr<runtime::EventEmitter>& emitter,
                          const std::string& shown, const EngineError& error) {
  const bool stalled = error.kind == EngineError::Kind::stalled;
  models::AssetFrontmatter back = job.frontmatter;
  back.status = models::AssetStatus::processing;
  back.audio_status = models::AudioStatus::processing;
  if (stalled) {
    log::warn(kWhisperProcessorLog, "Transcription stalled for {}: {} \u2014 resetting to pending for retry", shown,
              error.text);
    back.audio_status = models::AudioStatus::pending;
    back.transcription_error.reset();
  }
  back.lock.reset();
  if (auto written = rewrite_note(job, back); !written) return fail(failed_text(written.error().display()));
  publish_back(emitter, shown, job.is_video, stalled ? "stalled" : "preempted");
  return fail(engine_error_debug_text(error));
}

// What the transcript's checks find: its quality, how much of the recording
// it covers, and the recording's hash.
Task<void> check_transcript(const SpeechEngine& engine, const EngineAnswer& answer,
                            const std::optional<std::filesystem::path>& source_audio, const std::string& shown,
                            OutcomeFacts& facts) {
  if (engine.quality_warning) facts.quality_issues = engine.quality_warning(answer.text);
  if (facts.quality_issues) {
    log::warn(kWhisperProcessorLog, "{} for {}. chars={} preview={}", *facts.quality_issues, shown, answer.text.size(),
              std::string(base::utf8_prefix(answer.text, 120)));
    if (engine.reset) engine.reset();
  }
  log::info(kWhisperProcessorLog, "Transcription returned successfully for {}, {} chars. Setting audio_status=Done",
            shown, answer.text.size());
  if (source_audio && engine.probe_duration) {
    auto probe = engine.probe_duration;
    auto path = *source_audio;
    auto probing = [probe, path] { return probe(path); };
    auto probed = co_await runtime::run_blocking(std::move(probing));
    if (probed) facts.probed_duration_secs = *probed;
  }
  if (facts.probed_duration_secs && answer.end_secs && engine.coverage_warning) {
    facts.coverage_warning = engine.coverage_warning(*facts.probed_duration_secs, *answer.end_secs);
    if (facts.coverage_warning) log::warn(kWhisperProcessorLog, "{} {}", *facts.coverage_warning, shown);
  }
  if (source_audio && engine.file_hash) {
    if (auto hash = engine.file_hash(*source_audio)) {
      log::debug(kWhisperProcessorLog, "Computed source file xxhash for {}: {}", shown, *hash);
      facts.source_xxhash = *hash;
    } else {
      log::warn(kWhisperProcessorLog, "Failed to compute source file hash for {}: {}", shown, hash.error().display());
    }
  }
}

// The outcome of an engine that gave no transcript.
TranscriptionOutcome engine_failure_outcome(const EngineError& e, const std::string& shown) {
  TranscriptionOutcome outcome;
  switch (e.kind) {
    case EngineError::Kind::timeout:
      log::error(kWhisperProcessorLog, "Transcription timed out for {}", shown);
      outcome.kind = OutcomeKind::timeout;
      break;
    case EngineError::Kind::not_applicable:
      log::info(kWhisperProcessorLog, "Video audio not applicable for {}: {}", shown, e.text);
      outcome.kind = OutcomeKind::not_applicable;
      break;
    default:
      log::error(kWhisperProcessorLog, "Transcription failed for {}: {}", shown, e.text);
      outcome.kind = OutcomeKind::failed;
      break;
  }
  outcome.text = e.text;
  return outcome;
}

using EngineResult = std::expected<EngineAnswer, EngineError>;

EngineResult engine_failed(std::string text) {
  return std::unexpected(EngineError{EngineError::Kind::failed, std::move(text)});
}

// What the engine's runs for one job share: where their progress goes, the
// language they hear, and the words heard so far (for an engine that fails
// after some of them).
struct Hearing {
  const WhisperJob& job;
  const SpeechEngine& engine;
  const std::shared_ptr<runtime::EventEmitter>& emitter;
  const std::string& shown;
  const std::string& effective;
  std::shared_ptr<std::string> heard = std::make_shared<std::string>();

  Task<EngineResult> run_engine(std::filesystem::path audio) const {
    publish(emitter, shown, job.is_video, "transcription_started");
    auto publish_partial = make_partial_transcript_callback(job.note, job.is_video, emitter, job.fence);
    std::function<void(const PartialProgress&)> progress = [heard = heard, publish_partial](const PartialProgress& p) {
      if (!p.partial_text.empty()) *heard = p.partial_text;
      publish_partial(p);
    };
    auto call = engine.transcribe;
    auto running = call(std::move(audio), engine_language(effective), job.translate, std::move(progress));
    co_return co_await std::move(running);
  }
};

// The recording a job hears, its links followed, when the job's sources
// admit it; the refusal otherwise (asked before the file is even looked at,
// so a refused note says nothing of what lies outside).
Result<std::filesystem::path> readable_source(const WhisperJob& job, const std::filesystem::path& named) {
  auto admitted = job.sources.admit(named, services::FenceAct::read);
  if (!admitted) {
    log::warn(kWhisperProcessorLog, "Not transcribing {}: {}", job.note_text, admitted.error().message());
    return fail(Error(admitted.error()));
  }
  return std::move(*admitted);
}

// A video: its audio track extracted to a file of its own, heard by the
// engine, and the file removed (the extracted audio never outlives the job).
Task<EngineResult> hear_video(const Hearing& hearing, const models::AssetFrontmatter& fm) {
  auto ready = prepare_speech_engine(hearing.engine, hearing.emitter, hearing.shown, hearing.job.is_video);
  co_await std::move(ready);
  publish(hearing.emitter, hearing.shown, true, "converting_audio");
  if (fm.photo_uuid) {
    co_return engine_failed("Failed to export video audio: " +
                            base::photos_unavailable_text("exporting a video's audio track"));
  }
  if (!fm.source_file) co_return engine_failed("Video missing both photo_uuid and source_file");
  auto source = readable_source(hearing.job, *fm.source_file);
  if (!source) co_return engine_failed(source.error().message());
  const auto out = video_audio_temp_path(*source);
  EngineResult answer = std::unexpected(EngineError{});
  auto extracting = extract_video_track_audio(hearing.engine, source->string(), out);
  if (std::optional<EngineError> failed = co_await std::move(extracting)) {
    answer = std::unexpected(std::move(*failed));
  } else {
    log::info(kWhisperProcessorLog, "Video audio extracted to: {}", base::display_path(out));
    auto engine_run = hearing.run_engine(out);
    answer = co_await std::move(engine_run);
  }
  std::error_code ec;
  std::filesystem::remove(out, ec);
  co_return answer;
}

// The speech helper's transcript of a recording, or none when there is no
// helper or it cannot hear this one (the engine hears it then).
Task<std::optional<EngineAnswer>> ask_speech_helper(const Hearing& hearing, const std::filesystem::path& audio) {
  const std::optional<std::filesystem::path> helper = hearing.engine.speech_helper();
  if (!helper) co_return std::nullopt;
  auto asking =
      run_speech_transcribe_helper_at(helper, audio.string(), hearing.effective.empty() ? "auto" : hearing.effective,
                                      hearing.engine.speech_helper_limit);
  AppleSpeechOutcome outcome = co_await std::move(asking);
  switch (outcome.kind) {
    case AppleSpeechOutcome::Kind::transcript:
      log::info(kWhisperProcessorLog, "Transcribed {} via Apple Speech backend", hearing.shown);
      co_return EngineAnswer{std::move(outcome.text), std::nullopt, std::nullopt};
    case AppleSpeechOutcome::Kind::unusable:
      log::debug(kWhisperProcessorLog, "Apple Speech backend unusable for {} (locale/asset), falling back to whisper",
                 hearing.shown);
      break;
    case AppleSpeechOutcome::Kind::helper_failed:
      log::warn(kWhisperProcessorLog, "Apple Speech backend failed for {}: {}, falling back to whisper", hearing.shown,
                outcome.text);
      break;
  }
  co_return std::nullopt;
}

// A voice memo: the recording its note names (set in `source_audio` once
// found), heard by the speech helper when that is on and can, else by the
// engine.
Task<EngineResult> hear_voice_memo(const Hearing& hearing, const models::AssetFrontmatter& fm,
                                   std::optional<std::filesystem::path>& source_audio) {
  if (!fm.source_file) co_return engine_failed("Voice memo missing source_file");
  auto named = services::resolve_audio_source_path(hearing.job.note, *fm.source_file, fm);
  if (!named) co_return engine_failed(named.error().display());
  auto audio = readable_source(hearing.job, *named);
  if (!audio) co_return engine_failed(audio.error().message());
  if (!exists_now(*audio)) co_return engine_failed(std::string(kSourceUnreadable));
  source_audio = *audio;
  log::info(kWhisperProcessorLog, "Transcribing voice memo: {}", base::display_path(*named));
  if (hearing.job.use_apple_speech_beta && hearing.engine.speech_helper) {
    auto asking = ask_speech_helper(hearing, *audio);
    if (std::optional<EngineAnswer> heard = co_await std::move(asking)) co_return std::move(*heard);
  }
  auto ready = prepare_speech_engine(hearing.engine, hearing.emitter, hearing.shown, hearing.job.is_video);
  co_await std::move(ready);
  auto engine_run = hearing.run_engine(*audio);
  co_return co_await std::move(engine_run);
}

}  // namespace

Task<Reply> transcribe_asset(WhisperJob job, const SpeechEngine& engine, std::shared_ptr<runtime::EventEmitter> emitter,
                             std::optional<std::uint16_t> photo_port, bool auto_delete_recording) {
  const std::string shown = job.note_text;
  const std::string name = base::lossy_utf8(job.note.filename().string());
  const RunningNoteJob running(job.note);
  models::AssetFrontmatter fm = job.frontmatter;
  const std::optional<std::string> read_transcription = fm.transcription;

  if (fm.audio_status == models::AudioStatus::done && fm.transcription && !base::trim(*fm.transcription).empty()) {
    held_transcripts().release(job.note);
    log::info(kWhisperProcessorLog,
              "Whisper: {} already carries a transcript on disk (audio_status=done) \u2014 not "
              "re-transcribing",
              name);
    co_return already_on_disk_update(shown, fm, job.is_video);
  }

  // An outcome that could not be written before is written now, without
  // hearing the recording again; unless the person cancelled meanwhile.
  if (auto held = held_transcripts().find(job.note)) {
    if (fm.audio_status == models::AudioStatus::cancelled) {
      held_transcripts().release(job.note);
      co_return fail(std::string(kCancelledJob));
    }
    log::info(kWhisperProcessorLog, "Writing the held outcome of {} into the note", shown);
    co_return finish_job(job, held->frontmatter, held->transcript, held->answered, std::nullopt, photo_port,
                         auto_delete_recording, true);
  }

  // Claim the note, first clearing what a writer killed mid-write left.
  if (auto target = note_target(job)) remove_stale_note_temps(*target);
  const std::string lock = lock_holder_text();
  fm.lock = lock;
  fm.audio_status = models::AudioStatus::processing;
  fm.status = models::AssetStatus::processing;
  if (auto claimed = rewrite_note(job, fm); !claimed) co_return fail(failed_text(claimed.error().display()));
  publish(emitter, shown, job.is_video, "picked_up", visual_status_word(fm.visual_status));
  log::info(kWhisperProcessorLog, "Acquired lock and starting transcription for {}: {}", shown, lock);

  const std::string effective = fm.language_override ? *fm.language_override : job.language;
  log::info(kWhisperProcessorLog, "Effective language for {}: {} (override={}, global={})", name, effective,
            base::quoted_or_none(fm.language_override), job.language);
  const auto started = std::chrono::steady_clock::now();

  Hearing hearing{job, engine, emitter, shown, effective};
  std::optional<std::filesystem::path> source_audio;  // the audio road's recording
  EngineResult answer = std::unexpected(EngineError{});
  if (job.is_video) {
    auto hearing_video = hear_video(hearing, fm);
    answer = co_await std::move(hearing_video);
  } else {
    auto hearing_memo = hear_voice_memo(hearing, fm, source_audio);
    answer = co_await std::move(hearing_memo);
  }

  // A full disk (the engine's copy of the upload, or the audio extracted
  // here) passes once the person frees some space: the note waits for
  // that as a stalled one does, and is not failed for good.
  if (!answer && answer.error().kind == EngineError::Kind::failed && base::names_full_disk(answer.error().text))
    answer = std::unexpected(EngineError{EngineError::Kind::stalled, "the disk is full: " + answer.error().text});

  // A job stopped because the person cancelled it: the note already says
  // so, and putting it back would undo the cancel.
  if (!answer && answer.error().kind == EngineError::Kind::preempted && cancelled_on_disk(job.note)) {
    log::info(kWhisperProcessorLog, "Transcription of {} stopped: it was cancelled", shown);
    co_return fail(std::string(kCancelledJob));
  }

  // Preempted and stalled jobs go back to waiting.
  if (!answer &&
      (answer.error().kind == EngineError::Kind::preempted || answer.error().kind == EngineError::Kind::stalled)) {
    co_return put_back_to_waiting(job, emitter, shown, answer.error());
  }

  TranscriptionOutcome outcome;
  OutcomeFacts facts;
  facts.effective_language = effective;
  facts.translate = job.translate;
  facts.now = std::chrono::system_clock::now();
  if (answer) {
    outcome = {OutcomeKind::transcript, answer->text, answer->end_secs, answer->detected_language};
    auto checking = check_transcript(engine, *answer, source_audio, shown, facts);
    co_await std::move(checking);
  } else {
    outcome = engine_failure_outcome(answer.error(), shown);
  }
  facts.elapsed_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  apply_transcription_outcome(fm, outcome, facts);
  if (answer && fm.status == models::AssetStatus::done)
    log::info(kWhisperProcessorLog, "All substates complete for {}, setting status=Done", shown);
  log::info(kWhisperProcessorLog, "Writing final frontmatter for {} with status={}, audio_status={}", shown,
            asset_status_name(fm.status), audio_status_name(*fm.audio_status));
  std::string transcript = answer ? answer->text : std::string();
  if (!answer && !hearing.heard->empty() && fm.audio_status == models::AudioStatus::failed) {
    // The note held these words while the engine ran; the failure keeps
    // them, marked as a part of the recording.
    transcript = *hearing.heard;
    fm.transcription_partial = true;
  }
  co_return finish_job(job, fm, transcript, answer.has_value(), read_transcription, photo_port, auto_delete_recording);
}

}  // namespace qm::workers
