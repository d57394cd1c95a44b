#include "core-lib/workers/apple_speech.h"

#include <fmt/core.h>

#include "core-lib/runtime/async.h"
#include "core-lib/services/transcription/transcription_workflow.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/child_process.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // see whisper_processor.cpp
#endif

namespace qm::workers {

namespace {

using runtime::Task;
constexpr std::string_view kAppleSpeechLog = "quillmoor::workers::apple_speech";

AppleSpeechOutcome failed(std::string text) { return {AppleSpeechOutcome::Kind::helper_failed, std::move(text)}; }

std::string exit_status_text(const platform::ExitStatus& status) {
  return status.signal != 0 ? fmt::format("signal: {}", status.signal) : fmt::format("exit status: {}", status.code);
}

AppleSpeechOutcome run_helper(const std::filesystem::path& helper, const std::string& first, const std::string& second,
                              std::chrono::milliseconds limit) {
  platform::SpawnOptions o;
  o.program = helper;
  o.args = {first, second};
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  auto run = platform::run_captured(o, limit);
  if (!run) return failed("failed to spawn speech_transcribe helper: " + run.error().display());
  if (run->timed_out) return failed("speech_transcribe helper timed out");
  if (!run->status.success())
    return failed(fmt::format("speech_transcribe helper exited with {}: {}", exit_status_text(run->status),
                              base::lossy_utf8(run->err)));
  auto answer = services::read_speech_helper_result(run->out);
  if (!answer) return failed("speech_transcribe helper produced unparseable output: " + answer.error().display());
  if (answer->supported) return {AppleSpeechOutcome::Kind::transcript, std::move(answer->text)};
  if (answer->error)
    log::debug(kAppleSpeechLog, "Apple Speech backend not usable for this file/locale: {}", *answer->error);
  return {AppleSpeechOutcome::Kind::unusable, {}};
}

}  // namespace

Task<AppleSpeechOutcome> run_speech_transcribe_helper_at(std::optional<std::filesystem::path> helper, std::string first,
                                                         std::string second, std::chrono::milliseconds limit) {
  if (!helper) co_return failed("speech_transcribe helper not found (Apple Speech beta unavailable in this build)");
  auto work = [helper = *helper, first = std::move(first), second = std::move(second), limit] {
    return run_helper(helper, first, second, limit);
  };
  auto ran = co_await runtime::run_blocking(std::move(work));
  if (!ran) co_return failed("speech_transcribe helper wait failed: " + ran.error().display());
  co_return std::move(*ran);
}

Task<AppleSpeechOutcome> run_speech_transcribe_helper(std::string first, std::string second) {
  auto running = run_speech_transcribe_helper_at(services::speech_transcribe_helper_path(), std::move(first),
                                                 std::move(second), kSpeechHelperLimit);
  co_return co_await std::move(running);
}

}  // namespace qm::workers
