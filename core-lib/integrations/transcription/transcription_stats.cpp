#include "core-lib/integrations/transcription/transcription_stats.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core-lib/services/config/config_service.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system.h"

namespace qm::integrations::transcription {
namespace {

constexpr std::string_view kTranscriptionStatsLog = "quillmoor::services::transcription_stats";

std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

}  // namespace

const HostInfo& host_info() {
  static const HostInfo info = [] {
    HostInfo h;
    h.arch = build_arch();
    h.os = std::string(platform::kOsWord);
    h.cpu_brand = "unknown";
    h.ram_gb = base::total_ram_gb();
    h.cpu_logical = std::thread::hardware_concurrency();
    return h;
  }();
  return info;
}

TranscriptionStatsRecord make_stats_record(const TranscriptionStatsInput& in, std::string install_id) {
  const HostInfo& host = host_info();
  TranscriptionStatsRecord r;
  r.ts = base::now_utc_text();
  r.install_id = std::move(install_id);
  r.app_brand = "tallyfern";
  r.arch = host.arch;
  r.os = host.os;
  r.cpu_brand = host.cpu_brand;
  r.cpu_logical = host.cpu_logical;
  r.cpu_physical = host.cpu_physical;
  r.ram_gb = host.ram_gb;
  r.model = in.model;
  r.backend = in.backend == StatsBackend::cpu ? "cpu" : "vulkan";
  r.n_threads = in.n_threads;
  r.beam_size = in.beam_size;
  r.language = in.language;
  r.detected_language = in.detected_language;
  r.audio_duration_secs = in.audio_duration_secs;
  r.transcribe_secs = in.transcribe_secs;
  r.rtf = in.transcribe_secs > 0 ? in.audio_duration_secs / in.transcribe_secs : 0.0;
  r.text_chars = in.text_chars;
  r.segment_count = in.segment_count;
  return r;
}

void append_transcription_stats(const TranscriptionStatsInput& input) {
  auto config = config::load_config();
  std::string install_id = config ? config->install_id : std::string();
  const TranscriptionStatsRecord r = make_stats_record(input, std::move(install_id));
  log::info(kTranscriptionStatsLog,
            "transcription_complete backend={} n_threads={} beam_size={} model={} audio_secs={} transcribe_secs={} "
            "rtf={} chars={} segments={} arch={} cpu={}",
            r.backend, r.n_threads, r.beam_size, r.model, r.audio_duration_secs, r.transcribe_secs, r.rtf, r.text_chars,
            r.segment_count, r.arch, r.cpu_brand);
  const std::filesystem::path file = base::app_logs_dir() / kStatsFileName;
  // What the person recorded and when: the log folder is theirs alone.
  Result<void> appended = platform::make_private_folders(file.parent_path());
  if (appended) {
    auto out = platform::AppendFile::open(file);
    appended = out ? out->append(codec::to_json_text(r) + "\n") : Result<void>(fail(std::move(out).error()));
  }
  if (!appended) {
    log::debug(kTranscriptionStatsLog, "transcription stats append failed ({}): {}", file.string(),
               appended.error().display());
  }
}

}  // namespace qm::integrations::transcription
