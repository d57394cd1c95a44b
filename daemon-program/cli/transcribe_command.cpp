#include "daemon-program/cli/transcribe_command.h"

#include <boost/asio/use_future.hpp>

#include <cstdio>
#include <system_error>

#include <fmt/core.h>

#include "core-lib/integrations/transcription/dezozodirud.h"
#include "core-lib/runtime/async.h"
#include "base/log.h"
#include "base/text.h"
#include "core/models/speech_models.h"
#include "daemon-program/cli/daemon_transcribe.h"

namespace qm::cli {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace tx = integrations::transcription;

void say_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

constexpr std::string_view kTranscribeLog = "quillmoor::cli::transcribe";

// One debug line per segment that has words, as the segments arrive: a long
// recording has hundreds of them, too many for the person's terminal.
void echo_segment(tx::TranscriptionProgress progress) {
  const std::string_view words = base::trim(progress.segment_text);
  if (words.empty()) return;
  log::debug(kTranscribeLog, "[Segment {}] {}", progress.segments, words);
}

runtime::Task<Result<void>> run(fs::path input, std::optional<fs::path> output, std::string language, bool translate,
                                std::string model) {
  say_line("Transcribing: " + input.string());
  say_line("Language: " + language);
  say_line(std::string("Translate: ") + (translate ? "true" : "false"));
  say_line("Model: " + model);
  // Checked before a model is loaded: a file that is not audio costs nothing.
  if (auto checked = check_transcribe_input(input); !checked) co_return fail(std::move(checked.error()));

  std::string model_path;
  if (auto path = models::speech_model_path(model)) {
    model_path = base::lossy_utf8(path->string());
  } else {
    say_line("Model '" + model + "' not found locally. Will auto-download on first use.");
  }
  // The only handle: when it goes, the engine goes, whatever the outcome.
  tx::Dezozodirud engine = tx::new_dezozodirud(model, model_path);

  say_line("Initializing transcription service...");
  auto ready = co_await tx::ensure_vudu_ready(engine);
  if (!ready) co_return fail(ready.error().context("Failed to initialize transcription service"));
  say_line("Model loaded successfully!");
  say_line("Transcribing...\n");

  std::optional<std::string> wanted;
  if (language != "auto") wanted = language;
  auto result = co_await tx::transcribe_with_vudu(engine, input, wanted, translate, echo_segment, nullptr);
  engine = tx::Dezozodirud{};
  if (!result) co_return fail(Error(tx::transcribe_error_text(result.error())).context("Transcription failed"));

  if (base::trim(result->text).empty()) co_return fail(no_speech_error(input));

  say_line("");
  say_line("---");
  say_line("Transcription complete!");
  say_line("Detected language: " + result->detected_language.value_or("unknown"));
  say_line("---");
  say_line("");
  // The transcript alone, as the daemon route gives it: a redirected
  // standard output and the output file hold the text and nothing else.
  const std::string block = std::string(base::trim(result->text)) + "\n";
  if (!output) {
    const std::string& out = block;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      co_return fail(Error::from_errno(errno).context("Failed to write to standard output"));
    co_return Result<void>();
  }
  std::FILE* file = std::fopen(output->c_str(), "we");
  if (file == nullptr) co_return fail(Error::from_errno(errno).context("Failed to write output file"));
  const bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
  const int write_errno = errno;
  if (std::fclose(file) != 0 || !written)
    co_return fail(Error::from_errno(written ? errno : write_errno).context("Failed to write output file"));
  say_line("Saved to: " + output->string());
  co_return Result<void>();
}

}  // namespace

Result<void> transcribe_in_process(const fs::path& input, const std::optional<fs::path>& output,
                                   const std::string& language, bool translate, const std::string& model) {
  runtime::Runtime rt(2);
  auto task = run(input, output, language, translate, model);
  std::future<Result<void>> done = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
  return done.get();
}

}  // namespace qm::cli
