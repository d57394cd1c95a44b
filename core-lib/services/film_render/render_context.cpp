#include "core-lib/services/film_render/render_context.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/child_process.h"

namespace qm::film {

std::string_view encoder_name(VideoEncoder encoder) {
  switch (encoder) {
    case VideoEncoder::libx264:
      return "libx264";
    case VideoEncoder::libopenh264:
      return "libopenh264";
    case VideoEncoder::h264_mf:
      return "h264_mf";
    case VideoEncoder::h264_videotoolbox:
      return "h264_videotoolbox";
    case VideoEncoder::mpeg4:
      return "mpeg4";
  }
  return "mpeg4";
}

VideoEncoder choose_video_encoder(const std::vector<std::string>& encoders) {
  for (VideoEncoder e :
       {VideoEncoder::libx264, VideoEncoder::libopenh264, VideoEncoder::h264_mf, VideoEncoder::h264_videotoolbox})
    for (const std::string& name : encoders)
      if (name == encoder_name(e)) return e;
  return VideoEncoder::mpeg4;
}

std::vector<std::string> master_encoder_args(VideoEncoder encoder) {
  switch (encoder) {
    case VideoEncoder::libx264:
      return {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-profile:v", "high"};
    case VideoEncoder::libopenh264:
      return {"-c:v", "libopenh264", "-b:v", "12M", "-maxrate", "16M", "-allow_skip_frames", "0"};
    case VideoEncoder::h264_mf:
      return {"-c:v", "h264_mf", "-b:v", "12M"};
    case VideoEncoder::h264_videotoolbox:
      return {"-c:v", "h264_videotoolbox", "-b:v", "12M", "-profile:v", "high"};
    case VideoEncoder::mpeg4:
      return {"-c:v", "mpeg4", "-q:v", "2"};
  }
  return {};
}

std::vector<std::string> chat_encoder_args(VideoEncoder encoder, std::string_view rate) {
  const std::string r(rate);
  switch (encoder) {
    case VideoEncoder::libx264: {
      const long kbits = std::strtol(r.c_str(), nullptr, 10);
      return {"-c:v", "libx264", "-preset",  "medium", "-profile:v", "high",
              "-crf", "23",      "-maxrate", r,        "-bufsize",   fmt::format("{}k", 2 * kbits)};
    }
    case VideoEncoder::libopenh264:
      return {"-c:v", "libopenh264", "-b:v", r, "-maxrate", r, "-allow_skip_frames", "0"};
    case VideoEncoder::h264_mf:
      return {"-c:v", "h264_mf", "-b:v", r};
    case VideoEncoder::h264_videotoolbox:
      return {"-c:v", "h264_videotoolbox", "-b:v", r, "-profile:v", "high"};
    case VideoEncoder::mpeg4:
      return {"-c:v", "mpeg4", "-b:v", r};
  }
  return {};
}

std::string last_chars(std::string_view text, std::size_t keep) {
  std::size_t count = 0;
  std::size_t at = text.size();
  while (at > 0 && count < keep) {
    --at;
    // Step back over continuation bytes to the start of the character.
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    ++count;
  }
  return std::string(text.substr(at));
}

std::string num(double v) { return fmt::format("{}", v); }

Result<void> run_ffmpeg(RenderContext& ctx, const std::vector<std::string>& args) {
  platform::SpawnOptions o;
  o.program = ctx.converter;
  o.args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::null;
  o.err = platform::Stdio::pipe;
  const auto started = std::chrono::steady_clock::now();
  auto ran = platform::run_captured(o, ctx.run_limit);
  if (!ran) return fail(fmt::format("could not run {}: {}", path_text(ctx.converter), ran.error().message()));
  ctx.ffmpeg_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (ran->timed_out)
    return fail(fmt::format("the converter ran past its limit of {} s and was stopped",
                            std::chrono::duration_cast<std::chrono::seconds>(ctx.run_limit).count()));
  if (!ran->status.success()) return fail(last_chars(base::trim(base::lossy_utf8(ran->err)), 1200));
  return {};
}

Result<void> run_ffmpeg_step(RenderContext& ctx, std::string_view label, const std::vector<std::string>& args) {
  auto done = run_ffmpeg(ctx, args);
  if (!done) return fail(fmt::format("ffmpeg failed at {}: {}", label, done.error().message()));
  return {};
}

}  // namespace qm::film
