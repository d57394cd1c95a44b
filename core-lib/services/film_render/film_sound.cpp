#include "core-lib/services/film_render/film_sound.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "codec/codec.h"
#include "core-lib/services/film_render/converter_probes.h"
#include "core-lib/services/film_render/film_text.h"
#include "core-lib/services/film_render/shot_render.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "platform/child_process.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_levels{0};

constexpr std::string_view kLevelKey = "lavfi.astats.Overall.RMS_level=";

// A measuring run: counted in the converter seconds, not a step.
Result<platform::CapturedRun> measure(RenderContext& ctx, std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = ctx.converter;
  o.args = std::move(args);
  o.working_folder = ctx.work;
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  const auto started = std::chrono::steady_clock::now();
  auto ran = platform::run_captured(o, ctx.run_limit);
  if (!ran) return fail(fmt::format("could not run {}: {}", path_text(ctx.converter), ran.error().message()));
  ctx.ffmpeg_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (ran->timed_out) return fail("the converter ran past its limit and was stopped");
  return ran;
}

std::optional<double> finite_number(std::string_view s) {
  s = base::trim(s);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return base::lossy_utf8(all.str());
}

}  // namespace

std::vector<double> levels_from_text(std::string_view text) {
  std::vector<double> levels;
  for (std::string_view line : decisions::split_lines(text))
    if (line.size() > 30 && line.starts_with(kLevelKey))
      levels.push_back(finite_number(line.substr(kLevelKey.size())).value_or(-120.0));
  return levels;
}

std::vector<std::string> near_silent_holes(const std::vector<double>& levels) {
  std::vector<std::string> holes;
  const std::size_t n = levels.size();
  if (n == 0) return holes;
  std::vector<double> sorted = levels;
  std::ranges::sort(sorted);
  const double threshold = std::min(sorted[n / 2] - 25, -40.0);
  const double end_of_track = double(n) * 0.025;
  for (std::size_t k = 0; k < n;) {
    if (!(levels[k] < threshold)) {
      ++k;
      continue;
    }
    std::size_t j = k;
    while (j < n && levels[j] < threshold) ++j;
    const double s = double(k) * 0.025, e = double(j) * 0.025;
    if (s >= 1.5 && e <= end_of_track - 2 && e - s >= 0.4) holes.push_back(fmt::format("{:.1f}–{:.1f} s", s, e));
    k = j;
  }
  return holes;
}

SoundPlan sound_plan(const std::vector<ShotSound>& sounds, const std::optional<fs::path>& music, double music_db,
                     double T) {
  SoundPlan plan;
  std::vector<std::string> mix_inputs;
  std::string labels;
  for (std::size_t k = 0; k < sounds.size(); ++k) {
    plan.inputs.push_back("-i");
    plan.inputs.push_back(sounds[k].file.string());
    const auto ms = static_cast<std::uint64_t>(std::max(0.0, std::round(sounds[k].start * 1000)));
    plan.graph += fmt::format("[{0}:a]adelay={1}|{1},apad=whole_dur={2:.3f}[s{3}];", k, ms, T, k);
    labels += fmt::format("[s{}]", k);
  }
  if (!sounds.empty()) {
    plan.graph +=
        fmt::format("{}amix=inputs={}:normalize=0:duration=longest,atrim=0:{:.3f}[clips];", labels, sounds.size(), T);
    mix_inputs.push_back("[clips]");
  }
  if (music) {
    plan.inputs.insert(plan.inputs.end(), {"-stream_loop", "-1", "-i", music->string()});
    std::string ducking;
    if (!sounds.empty()) {
      std::string terms;
      for (const ShotSound& s : sounds)
        terms += fmt::format("{}clip((t-{:.3f})/0.3,0,1)*clip(({:.3f}-t)/0.3,0,1)", terms.empty() ? "" : "+",
                             s.start - 0.3, s.start + s.seconds + 0.3);
      ducking = fmt::format(",volume={}:eval=frame", quote_filter_value(fmt::format("1-0.69*min(1,{})", terms)));
    }
    const double fi = std::min(0.25 * T, 1.5), fo = std::min(T / 3, 3.0);
    plan.graph += fmt::format(
        "[{}:a]atrim=0:{:.3f},asetpts=PTS-STARTPTS,aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,"
        "volume={}dB{},afade=t=in:d={:.3f},afade=t=out:st={:.3f}:d={:.3f}[bed];",
        sounds.size(), T, num(music_db), ducking, fi, T - fo, fo);
    mix_inputs.push_back("[bed]");
  }
  if (mix_inputs.empty()) return plan;
  const std::string expr = mix_inputs.size() == 1 ? mix_inputs[0] + "anull"
                                                  : fmt::format("{}{}amix=inputs=2:normalize=0:duration=longest",
                                                                mix_inputs[0], mix_inputs[1]);
  plan.graph += fmt::format("{0},aresample=48000,apad=whole_dur={1:.3f},atrim=0:{1:.3f}[mix]", expr, T);
  return plan;
}

std::string loudness_filter(std::string_view err) {
  const std::string one_pass = fmt::format("loudnorm={},aresample=48000", kLoudnessTargets);
  const auto open = err.rfind('{');
  if (open == std::string_view::npos) return one_pass;
  const auto close = err.find('}', open);
  if (close == std::string_view::npos) return one_pass;
  auto parsed = codec::read_from_text<json::Value>(err.substr(open, close - open + 1));
  if (!parsed || !parsed->is_object()) return one_pass;
  std::vector<std::string> values;
  for (const char* key : {"input_i", "input_tp", "input_lra", "input_thresh", "target_offset"}) {
    const json::Value* v = parsed->find(key);
    if (!v || !v->is_string()) return one_pass;
    values.push_back(v->as_string());
  }
  if (!finite_number(values[0])) return one_pass;
  return fmt::format(
      "loudnorm={}:measured_I={}:measured_TP={}:measured_LRA={}:measured_thresh={}:offset={}:linear=true,"
      "aresample=48000",
      kLoudnessTargets, values[0], values[1], values[2], values[3], values[4]);
}

Result<std::optional<fs::path>> make_sound_track(RenderContext& ctx, const std::vector<ShotSound>& sounds, double T) {
  std::optional<fs::path> music;
  const std::string_view named = ctx.edl->music ? base::trim(*ctx.edl->music) : std::string_view{};
  if (!named.empty()) {
    auto path = resolve_film_path(ctx.places, named, PathUse::read);
    if (!path) return fail(path.error());
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) {
      ctx.warnings.push_back(fmt::format("music {} does not exist; the film has no bed", *ctx.edl->music));
    } else {
      const std::string levels_name = fmt::format("music-levels-{}.txt", g_levels.fetch_add(1));
      // The music's length is read while its levels are measured.
      auto music_probe = std::async(std::launch::async, probe_media, ctx.converter, *path);
      auto ran = measure(ctx, {"-hide_banner", "-nostdin", "-loglevel", "error", "-i", path->string(), "-af",
                               fmt::format("aresample=48000,asetnsamples={},astats=metadata=1:reset=1,ametadata=print:"
                                           "key=lavfi.astats.Overall.RMS_level:file={}",
                                           1200, levels_name),
                               "-f", "null", "-"});
      if (!ran) return fail(ran.error());
      if (!ran->status.success())
        return fail(
            fmt::format("could not read the music {}: {}", path_text(*path), base::trim(base::lossy_utf8(ran->err))));
      const auto holes = near_silent_holes(levels_from_text(read_text(ctx.work / levels_name)));
      if (!holes.empty())
        return fail(fmt::format(
            "the music {} has a near-silent hole at {}: a broken take. Make another take, or use another track",
            *ctx.edl->music, fmt::join(holes, ", ")));
      if (auto probe = music_probe.get(); probe && probe->duration && T > *probe->duration + 0.05)
        ctx.warnings.push_back(
            fmt::format("the music is {:.1f} s and the film {:.1f} s; it loops", *probe->duration, T));
      music = *path;
    }
  }
  SoundPlan plan = sound_plan(sounds, music, ctx.edl->music_db.value_or(-10.0), T);
  if (plan.graph.empty()) return std::optional<fs::path>{};
  auto graph_args = graph_file_args(ctx, ctx.work / "audio.graph.txt", plan.graph);
  if (!graph_args) return fail(graph_args.error());
  const fs::path mix = ctx.work / "mix.wav";
  std::vector<std::string> args = plan.inputs;
  args.insert(args.end(), graph_args->begin(), graph_args->end());
  args.insert(args.end(), {"-map", "[mix]", "-c:a", "pcm_f32le", mix.string()});
  if (auto done = run_ffmpeg_step(ctx, "sound mix", args); !done) return fail(done.error());
  auto first = measure(ctx, {"-hide_banner", "-nostdin", "-i", mix.string(), "-af",
                             fmt::format("loudnorm={}:print_format=json", kLoudnessTargets), "-f", "null", "-"});
  if (!first) return fail(first.error());
  const fs::path norm = ctx.work / "norm.wav";
  if (auto done = run_ffmpeg_step(ctx, "loudness",
                                  {"-i", mix.string(), "-af", loudness_filter(base::lossy_utf8(first->err)), "-c:a",
                                   "pcm_s16le", norm.string()});
      !done)
    return fail(done.error());
  return std::optional<fs::path>{norm};
}

}  // namespace qm::film
