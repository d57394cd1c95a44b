// One line per finished transcription in transcription-stats.jsonl in the
// program's log folder (model, backend, machine, audio length, time taken,
// text size), and the same facts as one informational log line. Best
// effort: nothing here ever reaches the transcription.
//
//   append_transcription_stats({.model = "base", .backend = StatsBackend::cpu, .n_threads = 7,
//                               .beam_size = 5, .language = "auto", .audio_duration_secs = 60,
//                               .transcribe_secs = 12, .text_chars = 830, .segment_count = 14});
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/codec.h"

namespace qm::integrations::transcription {

enum class StatsBackend { vulkan = 1, cpu = 2 };

// What one finished transcription reports.
struct TranscriptionStatsInput {
  std::string model;
  StatsBackend backend = StatsBackend::vulkan;
  std::int32_t n_threads = 0;
  std::int32_t beam_size = 5;
  std::string language;
  std::optional<std::string> detected_language;
  double audio_duration_secs = 0;
  double transcribe_secs = 0;
  std::uint64_t text_chars = 0;
  std::uint64_t segment_count = 0;
};

// Facts about this machine, gathered once per process.
struct HostInfo {
  std::string arch;
  std::string os;
  std::string cpu_brand;
  std::uint64_t ram_gb = 0;
  std::uint32_t cpu_logical = 0;
  std::uint32_t cpu_physical = 0;
};
const HostInfo& host_info();

// One line of the file.
struct TranscriptionStatsRecord {
  std::int64_t schema = 1;
  std::string ts;
  std::string install_id;
  std::string app_brand;
  std::string arch;
  std::string os;
  std::string cpu_brand;
  std::uint32_t cpu_logical = 0;
  std::uint32_t cpu_physical = 0;
  std::uint64_t ram_gb = 0;
  std::string model;
  std::string backend;
  std::int32_t n_threads = 0;
  std::int32_t beam_size = 0;
  std::string language;
  std::optional<std::string> detected_language;
  double audio_duration_secs = 0;
  double transcribe_secs = 0;
  double rtf = 0;
  std::uint64_t text_chars = 0;
  std::uint64_t segment_count = 0;
};

inline constexpr std::string_view kStatsFileName = "transcription-stats.jsonl";

// The record of one call: `ts` the present time, `install_id` as given.
TranscriptionStatsRecord make_stats_record(const TranscriptionStatsInput& input, std::string install_id);

// Logs the line "transcription_complete ..." and appends the record to the
// file in the log folder (created with its parents when missing).
void append_transcription_stats(const TranscriptionStatsInput& input);

}  // namespace qm::integrations::transcription

namespace qm::codec {
using StatsRecord = integrations::transcription::TranscriptionStatsRecord;
template <>
inline constexpr auto describe<StatsRecord> = record<StatsRecord>(
    "TranscriptionStatsRecord", field(&StatsRecord::schema, "schema"), field(&StatsRecord::ts, "ts"),
    field(&StatsRecord::install_id, "install_id"), field(&StatsRecord::app_brand, "app_brand"),
    field(&StatsRecord::arch, "arch"), field(&StatsRecord::os, "os"), field(&StatsRecord::cpu_brand, "cpu_brand"),
    field(&StatsRecord::cpu_logical, "cpu_logical"), field(&StatsRecord::cpu_physical, "cpu_physical"),
    field(&StatsRecord::ram_gb, "ram_gb"), field(&StatsRecord::model, "model"), field(&StatsRecord::backend, "backend"),
    field(&StatsRecord::n_threads, "n_threads"), field(&StatsRecord::beam_size, "beam_size"),
    field(&StatsRecord::language, "language"), field(&StatsRecord::detected_language, "detected_language"),
    field(&StatsRecord::audio_duration_secs, "audio_duration_secs"),
    field(&StatsRecord::transcribe_secs, "transcribe_secs"), field(&StatsRecord::rtf, "rtf"),
    field(&StatsRecord::text_chars, "text_chars"), field(&StatsRecord::segment_count, "segment_count"));
}  // namespace qm::codec
