#include "core-lib/integrations/transcription/transcribe_error.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/core.h>

namespace qm::integrations::transcription {
namespace fs = std::filesystem;

std::string transcribe_error_text(const TranscribeError& error) {
  struct Text {
    std::string operator()(const Preempted&) const { return "Transcription aborted"; }
    std::string operator()(const Timeout&) const {
      return "Transcription stalled \u2014 no progress from sona for 10 minutes";
    }
    std::string operator()(const NotApplicable& e) const { return "Not applicable: " + e.text; }
    std::string operator()(const Stalled& e) const { return "Stalled: " + e.text; }
    std::string operator()(const Failed& e) const { return e.text; }
  };
  return std::visit(Text{}, error);
}

std::string_view transcribe_error_kind(const TranscribeError& error) {
  static constexpr std::array<std::string_view, 5> kNames{"Preempted", "Timeout", "NotApplicable", "Stalled", "Failed"};
  return kNames[error.index()];
}

namespace {

bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

TranscribeError describe_transcribe_error(std::string_view message, const fs::path& audio_path) {
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  return describe_transcribe_error(message, audio_path, ec ? fs::path() : temp, fs::file_time_type::clock::now());
}

TranscribeError describe_transcribe_error(std::string_view message, const fs::path& audio_path,
                                          const fs::path& temp_folder, fs::file_time_type now) {
  if (message.starts_with(kSendFailedPrefix))
    return Stalled{"the dezozodirud engine did not answer: " + std::string(message)};
  if (message.find(kInvalidAudioCode) == std::string_view::npos) return Failed{std::string(message)};
  std::error_code ec;
  const fs::file_time_type modified = fs::last_write_time(audio_path, ec);
  const bool old = !ec && modified <= now && now - modified >= std::chrono::seconds(3600);
  const bool in_temp = !temp_folder.empty() && inside(audio_path, temp_folder);
  if (old || in_temp) return NotApplicable{"the audio file is empty or unfinished, so there is nothing to transcribe"};
  return Stalled{"the audio file cannot be read yet: " + std::string(message)};
}

bool is_transient_stream_error(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (std::string_view needle :
       {"error decoding response body", "connection reset", "connection closed", "broken pipe", "unexpected eof"})
    if (lower.find(needle) != std::string::npos) return true;
  return false;
}

std::int32_t cpu_thread_count_for(std::optional<unsigned> parallelism) {
  if (!parallelism || *parallelism == 0) return 2;
  return static_cast<std::int32_t>(std::clamp<unsigned>(*parallelism - 1, 2, 8));
}

std::int32_t cpu_thread_count() {
  const unsigned n = std::thread::hardware_concurrency();
  return cpu_thread_count_for(n == 0 ? std::nullopt : std::optional<unsigned>(n));
}

namespace {
constexpr std::array<std::pair<WhisperBackend, std::string_view>, 5> kBackends{{
    {WhisperBackend::metal, "metal"},
    {WhisperBackend::vulkan, "vulkan"},
    {WhisperBackend::cpu_build, "cpu-build"},
    {WhisperBackend::cpu_by_config, "cpu-by-config"},
    {WhisperBackend::cpu_fallback, "cpu-fallback"},
}};
}  // namespace

std::string_view whisper_backend_text(WhisperBackend backend) {
  return kBackends[static_cast<std::size_t>(backend)].second;
}

Result<WhisperBackend> parse_whisper_backend(std::string_view text) {
  for (const auto& [value, name] : kBackends)
    if (name == text) return value;
  return fail(
      fmt::format("unknown variant `{}`, expected one of `metal`, `vulkan`, `cpu-build`, `cpu-by-config`, "
                  "`cpu-fallback`",
                  text));
}

WhisperBackend backend_for_gpu_engine(std::string_view arch) {
  return arch == "x86_64" ? WhisperBackend::vulkan : WhisperBackend::cpu_build;
}

WhisperBackend backend_of_engine(bool no_gpu, std::optional<bool> cpu_only_transcription) {
#if defined(__x86_64__)
  constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
  constexpr std::string_view kArch = "aarch64";
#else
  constexpr std::string_view kArch = "unknown";
#endif
  if (!no_gpu) return backend_for_gpu_engine(kArch);
  return cpu_only_transcription.value_or(false) ? WhisperBackend::cpu_by_config : WhisperBackend::cpu_fallback;
}

}  // namespace qm::integrations::transcription
