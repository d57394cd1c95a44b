// The shared state of one film render and the one way its steps run the
// media converter.
//
//   RenderContext ctx{...};
//   if (auto done = run_ffmpeg_step(ctx, "poster", {"-i", master, ...}); !done)
//     return done;   // "ffmpeg failed at poster: <the converter's last words>"
//
// Rules a caller must know:
// - Every run has a time limit and the converter is killed when it passes.
// - The context belongs to one render on one thread; steps run one by one.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core-lib/services/film_render/film_files.h"
#include "core/models/film_edit_list.h"
#include "platform/error.h"

namespace qm::film {

enum class VideoEncoder { libx264, libopenh264, h264_mf, h264_videotoolbox, mpeg4 };

std::string_view encoder_name(VideoEncoder encoder);
VideoEncoder choose_video_encoder(const std::vector<std::string>& encoders);
std::vector<std::string> master_encoder_args(VideoEncoder encoder);
// `rate` is "<n>k"; the buffer is twice that, for libx264.
std::vector<std::string> chat_encoder_args(VideoEncoder encoder, std::string_view rate);

// The person's photo library, for shots that name a library id: a local file
// of the photo, or a video (a library video, or a Live Photo's short clip).
// Downloads go into `folder`.
struct PhotoSource {
  std::function<Result<std::filesystem::path>(std::string_view id, const std::filesystem::path& folder)> photo_file;
  std::function<Result<std::filesystem::path>(std::string_view id, const std::filesystem::path& folder)> clip_file;
};

struct FilmSegment {
  std::filesystem::path file;
  std::uint32_t frames = 0;  // with the overlap of a following dissolve
  bool dissolve = false;
};

struct ShotSound {
  std::filesystem::path file;  // stereo 48 kHz WAV
  double start = 0;
  double seconds = 0;
};

struct RenderContext {
  FilmPlaces places;
  std::filesystem::path converter;
  std::filesystem::path work;
  const models::Edl* edl = nullptr;
  std::uint32_t width = 1080;
  std::uint32_t height = 1920;
  std::uint32_t fps = 30;
  bool cut_style = false;
  VideoEncoder encoder = VideoEncoder::libx264;
  bool tone_map = false;
  // "-/filter_complex" where the converter reads option values from files,
  // else "-filter_complex_script".
  std::string graph_option = "-/filter_complex";
  std::vector<std::string> warnings;
  double ffmpeg_seconds = 0;
  PhotoSource photos;
  std::filesystem::path regular_font;
  std::filesystem::path italic_font;
  // The longest one converter run may take before it is stopped.
  std::chrono::milliseconds run_limit{std::chrono::minutes(20)};
};

// Runs the converter once with "-hide_banner -nostdin -loglevel error -y"
// and `args`; "could not run <converter>: <reason>", or the last 1200
// characters of its trimmed standard error.
Result<void> run_ffmpeg(RenderContext& ctx, const std::vector<std::string>& args);
// The same, the failure prefixed "ffmpeg failed at <label>: ".
Result<void> run_ffmpeg_step(RenderContext& ctx, std::string_view label, const std::vector<std::string>& args);

// The last `keep` characters (not bytes) of a text.
std::string last_chars(std::string_view text, std::size_t keep);

// Shortest text that reads back to the same double: 1 as "1", 0.09 as "0.09".
std::string num(double v);

}  // namespace qm::film
