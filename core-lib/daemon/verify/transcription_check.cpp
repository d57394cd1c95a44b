#include "core-lib/daemon/verify/transcription_check.h"

// g++ 12 inlines Asio's recycling allocator of coroutine frames and then
// reports its matching delete as mismatched; the pair is Asio's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <unistd.h>

#include "core-lib/integrations/transcription/speech_model_choice.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/config/config_service.h"
#include "base/text.h"
#include "core/models/speech_models.h"
#include "platform/folders.h"

namespace qm::daemon {

namespace {

namespace fs = std::filesystem;
namespace tx = integrations::transcription;
using Clock = std::chrono::steady_clock;

// Speaks the sentence into `sample`; the failure's detail when it could not.
std::optional<std::string> synthesise(const fs::path& synthesiser, const fs::path& sample) {
  const std::string name = synthesiser.filename().string();
  platform::SpawnOptions options;
  options.program = synthesiser;
  options.args = {"-t", std::string(kSampleSentence), "-o", base::lossy_utf8(sample.string())};
  options.out = platform::Stdio::pipe;
  options.err = platform::Stdio::pipe;
  auto run = platform::run_captured(options);
  if (!run) return "`" + name + "` not available (" + run.error().display() + "). Verify needs the speech synthesiser.";
  if (!run->status.success())
    return "`" + name + "` " +
           (run->status.signal == 0 ? "exited with status " + std::to_string(run->status.code)
                                    : "was ended by signal " + std::to_string(run->status.signal));
  std::error_code ec;
  if (!fs::exists(sample, ec))
    return "`" + name + "` claimed success but " + base::lossy_utf8(sample.string()) + " doesn't exist";
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<models::CheckResult> transcription_check(TranscriptionCheckSteps steps) {
  const auto start = Clock::now();
  auto config = config::load_config();
  models::CheckResult r;
  // The model the daemon's own transcriptions use: a configured model this
  // engine cannot run gives way to the shipped one there, so the check that
  // says whether transcription works here must try that one too.
  r.model = tx::choose_speech_model(config ? config->whisper_model : models::default_app_config().whisper_model).used;
  auto done = [&](std::string message, std::optional<std::string> error = std::nullopt) {
    r.message = std::move(message);
    r.error = std::move(error);
    r.latency_ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return r;
  };
  // In the user's private temporary folder: the synthesiser opens the name
  // it is given, and a name known in advance in the shared one could be a
  // link another user laid there.
  auto folder = platform::user_temp_folder();
  if (!folder) co_return done("Could not generate sample audio", folder.error().display());
  const fs::path sample = verify_sample_path(*folder);
  auto synthesising = [synthesiser = steps.synthesiser, sample] { return synthesise(synthesiser, sample); };
  auto spoken = co_await runtime::run_blocking(std::move(synthesising));
  if (!spoken) co_return done("Could not generate sample audio", spoken.error().display());
  if (*spoken) co_return done("Could not generate sample audio", **spoken);

  auto model_file = models::speech_model_path(*r.model);
  const std::string model_path = model_file ? base::lossy_utf8(model_file->string()) : std::string();
  tx::Dezozodirud engine = tx::new_dezozodirud(*r.model, model_path, steps.engine);
  auto readying = tx::ensure_vudu_ready(engine);
  Result<void> ready = co_await std::move(readying);
  std::error_code ec;
  if (!ready) {
    fs::remove(sample, ec);
    co_return done("Failed to initialize transcription", ready.error().display());
  }
  auto transcribing =
      tx::transcribe_with_vudu(engine, sample, std::string("en"), false, tx::ProgressCallback{}, nullptr);
  auto transcript = co_await std::move(transcribing);
  fs::remove(sample, ec);
  if (!transcript) co_return done("Transcription failed", tx::transcribe_error_text(transcript.error()));
  r.text = std::string(base::trim(transcript->text));
  if (r.text->empty()) co_return done("Transcription returned empty text \u2014 model may not be working correctly");
  r.ok = true;
  co_return done("Transcription works");
}

fs::path verify_sample_path(const fs::path& folder) {
  return folder / ("qm-verify-" + std::to_string(::getpid()) + ".wav");
}

}  // namespace qm::daemon
