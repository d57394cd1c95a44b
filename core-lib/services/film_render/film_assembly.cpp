#include "core-lib/services/film_render/film_assembly.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core-lib/services/film_render/film_sound.h"
#include "core-lib/services/film_render/film_text.h"
#include "core-lib/services/film_render/shot_planning.h"
#include "core-lib/services/film_render/shot_render.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kChatLimit = 16'000'000;

}  // namespace

std::string assembly_graph(RenderContext& ctx, const std::vector<FilmSegment>& segments, double T,
                           std::optional<std::size_t> sound_input) {
  const std::uint32_t R = ctx.fps;
  const std::uint32_t X = dissolve_frames(R);
  const double D = double(X) / double(R);
  std::string graph;
  for (std::size_t i = 0; i < segments.size(); ++i)
    graph += fmt::format("[{0}:v]setpts=PTS-STARTPTS,fps={1},settb=1/{1},format=yuv420p,setsar=1[v{0}];", i, R);
  std::string label = "v0";
  std::int64_t frames = segments.empty() ? 0 : segments[0].frames;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    const std::string next = fmt::format("c{}", i);
    if (segments[i].dissolve) {
      frames -= X;
      graph += fmt::format("[{}][v{}]xfade=transition=fade:duration={:.4f}:offset={:.4f},settb=1/{}[{}];", label, i, D,
                           double(frames) / double(R), R, next);
    } else {
      graph += fmt::format("[{}][v{}]concat=n=2:v=1:a=0,settb=1/{}[{}];", label, i, R, next);
    }
    frames += segments[i].frames;
    label = next;
  }
  const std::string end_line = end_line_chain(ctx, T);
  const double f = std::min(0.25 * T, 0.5);
  graph += fmt::format("[{}]null{},fade=t=out:st={:.3f}:d={:.3f},format=yuv420p[vout];", label, end_line, T - f, f);
  if (sound_input)
    graph += fmt::format("[{}:a]anull[aout]", *sound_input);
  else
    graph += fmt::format("anullsrc=r=48000:cl=stereo,atrim=0:{:.3f}[aout]", T);
  return graph;
}

Result<void> assemble_film(RenderContext& ctx, const std::vector<FilmSegment>& segments,
                           const std::vector<ShotSound>& sounds, double T, const fs::path& out) {
  auto norm = make_sound_track(ctx, sounds, T);
  if (!norm) return fail(norm.error());
  std::vector<std::string> args;
  for (const FilmSegment& s : segments) args.insert(args.end(), {"-i", s.file.string()});
  std::optional<std::size_t> sound_input;
  if (*norm) {
    args.insert(args.end(), {"-i", (*norm)->string()});
    sound_input = segments.size();
  }
  auto graph_args =
      graph_file_args(ctx, ctx.work / "assemble.graph.txt", assembly_graph(ctx, segments, T, sound_input));
  if (!graph_args) return fail(graph_args.error());
  args.insert(args.end(), graph_args->begin(), graph_args->end());
  args.insert(args.end(), {"-map", "[vout]", "-map", "[aout]"});
  for (std::string& a : master_encoder_args(ctx.encoder)) args.push_back(std::move(a));
  args.insert(args.end(), {"-pix_fmt",
                           "yuv420p",
                           "-r",
                           std::to_string(ctx.fps),
                           "-color_primaries",
                           "bt709",
                           "-color_trc",
                           "bt709",
                           "-colorspace",
                           "bt709",
                           "-c:a",
                           "aac",
                           "-b:a",
                           "192k",
                           "-ar",
                           "48000",
                           "-t",
                           fmt::format("{:.3f}", T),
                           "-movflags",
                           "+faststart",
                           out.string()});
  return run_ffmpeg_step(ctx, "assemble", args);
}

std::pair<std::uint32_t, std::uint32_t> chat_size(std::uint32_t W, std::uint32_t H) {
  const double s = 720.0 / double(std::min(W, H));
  if (s >= 1) return {W, H};
  return {static_cast<std::uint32_t>(2 * std::round(W * s * 0.5)),
          static_cast<std::uint32_t>(2 * std::round(H * s * 0.5))};
}

double chat_video_rate(double T) { return std::min(117760.0 / std::max(T, 1.0) - 128, 4500.0); }

Result<void> make_chat_copy(RenderContext& ctx, const fs::path& master, double T, const fs::path& out) {
  const auto [w, h] = chat_size(ctx.width, ctx.height);
  double rate = chat_video_rate(T);
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (rate < 250) {
      ctx.warnings.push_back(fmt::format("the film is {:.0f} s, too long for a good 16 MB chat copy", T));
      rate = 250;
    }
    const std::string r = fmt::format("{}k", static_cast<std::int64_t>(std::round(rate)));
    std::vector<std::string> args = {"-i", master.string(), "-vf",
                                     fmt::format("scale={}:{}:flags=lanczos,setsar=1", w, h)};
    for (std::string& a : chat_encoder_args(ctx.encoder, r)) args.push_back(std::move(a));
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
                             "bt709", "-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", out.string()});
    if (auto done = run_ffmpeg_step(ctx, "chat copy", args); !done) return done;
    std::error_code ec;
    const auto size = fs::file_size(out, ec);
    if (!ec && size <= kChatLimit) return {};
    if (attempt < 3) {
      if (ec || size == 0) continue;
      rate = rate * 14'400'000.0 / double(size);
    } else {
      ctx.warnings.push_back(fmt::format("the chat copy is {:.1f} MB, over 16 MB", double(ec ? 0 : size) / 1'000'000));
    }
  }
  return {};
}

}  // namespace qm::film
