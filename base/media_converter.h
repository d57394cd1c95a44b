// The media converter (the ffmpeg program): where it is, and the four fixed
// operations the daemon runs with it. The daemon never decodes media itself.
//
//   auto wav = qm::base::unique_converter_output(".wav");   // in the per-user temp folder
//   if (wav) {
//     auto done = qm::base::extract_video_audio("/vault/Media/clip.mov", *wav);
//     // failure texts: "ffmpeg audio extraction failed: <ffmpeg's standard error>" ...
//   }
//   std::optional<double> secs = qm::base::media_duration_secs("/vault/Media/memo.m4a");
//
// Rules a caller must know:
// - The converter is looked up on every call: beside the running executable
//   first, then on the search path. Nothing is cached.
// - Each run is a child process with an argument list (never a shell line)
//   and a time limit; when it passes, the child is killed and the operation
//   fails (conversions) or answers nothing (probes).
// - All operations block until the child ends; run them on a thread that may
//   wait. They share no state and may run on any number of threads at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::base {

// How one run of the converter goes: which program (none: look it up) and
// how long it may take.
struct ConverterRun {
  std::optional<std::filesystem::path> program;
  std::chrono::milliseconds time_limit{std::chrono::minutes(30)};
};

// Probes read a header; they never need long.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{std::chrono::seconds(60)};

// The converter's full path, or "Failed to get executable path: ...", "No
// parent directory for executable", "Bundled ffmpeg not found beside the
// executable in <folder>" (also logged at error level).
Result<std::string> bundled_ffmpeg_path();

// The audio of a media file as 16 kHz mono 16-bit PCM WAV; overwrites `output`.
Result<void> extract_video_audio(const std::filesystem::path& input, const std::filesystem::path& output,
                                 const ConverterRun& run = {});
// The first frame of a video as an image in the format `output`'s extension
// names; overwrites `output`.
Result<void> extract_video_frame(const std::filesystem::path& input, const std::filesystem::path& output,
                                 const ConverterRun& run = {});
// The recorded creation time as found in the media's metadata; none on any failure.
std::optional<std::string> video_creation_time(const std::filesystem::path& path,
                                               const ConverterRun& run = {.program = {},
                                                                          .time_limit = kProbeTimeLimit});
// The duration in seconds; none on any failure.
std::optional<double> media_duration_secs(const std::filesystem::path& path,
                                          const ConverterRun& run = {.program = {}, .time_limit = kProbeTimeLimit});

// Whether a file holds audio that the converter decodes: its first audio
// stream, up to its first second. "the file is empty" or "the file is not
// audio that can be decoded"; success when no converter can be run (then
// the engine judges). A check that the person's file is worth a model load.
inline constexpr std::string_view kEmptyFileText = "the file is empty";
inline constexpr std::string_view kNotAudioText = "the file is not audio that can be decoded";
Result<void> check_decodable_audio(const std::filesystem::path& path,
                                   const ConverterRun& run = {.program = {}, .time_limit = kProbeTimeLimit});

// What the converter's standard error says, for the two probes.
std::optional<std::string> creation_time_from_probe(std::string_view stderr_text);
std::optional<double> duration_from_probe(std::string_view stderr_text);

// A new, empty file with a unique name in the per-user temporary folder,
// ending in `suffix` (".wav", ".jpg"), for a converter output. The caller
// removes it.
Result<std::filesystem::path> unique_converter_output(std::string_view suffix);

}  // namespace qm::base
