#include "core-lib/services/film_render/film_render_job.h"

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <future>

#include "core-lib/services/film_render/converter_probes.h"
#include "core-lib/services/film_render/film_assembly.h"
#include "core-lib/services/film_render/film_text.h"
#include "core-lib/services/film_render/shot_planning.h"
#include "core-lib/services/film_render/shot_render.h"
#include "base/log.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFilmRenderJobLog = "quillmoor::services::film_render";
constexpr std::string_view kFailedMark = ".failed";

fs::path work_folder(const fs::path& vault_root) {
  const auto now = std::chrono::system_clock::now();
  const auto nanos = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1'000'000'000);
  const std::uint32_t tag = static_cast<std::uint32_t>(::getpid()) ^ nanos;
  return vault_root / ".tmp" / fmt::format("film-{}-{}", base::local_file_stamp(base::unix_seconds(now)), tag);
}

std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) total += file_size_or_zero(it->path());
  }
  return total;
}

// A failed render keeps its work files for inspection; the work folders of
// earlier failures go, so failures do not pile up in the vault.
std::string keep_failed_work(const fs::path& work, const std::string& message) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(work.parent_path(), ec)) {
    if (entry.path() == work || !entry.path().filename().native().starts_with("film-")) continue;
    std::error_code mark_ec;
    if (fs::exists(entry.path() / kFailedMark, mark_ec)) fs::remove_all(entry.path(), mark_ec);
  }
  if (folder_size(work) > kKeptWorkLimit) {
    fs::remove_all(work, ec);
    return fmt::format("{} (work files removed: they passed {} MB)", message, kKeptWorkLimit >> 20);
  }
  if (auto marked = std::ofstream(work / kFailedMark); !marked)
    log::warn(kFilmRenderJobLog, "could not mark {}", path_text(work));
  return fmt::format("{} (work files kept in {})", message, path_text(work));
}

double round_to(double v, double places) {
  const double f = std::pow(10.0, places);
  return std::round(v * f) / f;
}

// Steps from the output's resolution on; a failure keeps the work folder.
Result<RenderReport> render_in(RenderContext& ctx, const models::Edl& edl) {
  auto out = resolve_film_path(ctx.places, edl.out, PathUse::write);
  if (!out) return fail(out.error());
  if (base::ascii_lower(out->extension().string()) != ".mp4")
    return fail(fmt::format("`out` must be an .mp4 file (got {})", edl.out));
  const fs::path folder = out->has_parent_path() ? out->parent_path() : ctx.places.vault_root;
  const std::string stem = out->stem().empty() ? "film" : path_text(out->stem());
  const fs::path chat_path = folder / (stem + "-chat.mp4");
  const fs::path poster_path = folder / (stem + ".jpg");

  auto shots = plan_shots(ctx);
  if (!shots) return fail(shots.error());
  bool needs_text = edl.end_line && !base::trim(*edl.end_line).empty();
  for (const PlannedShot& s : *shots) needs_text = needs_text || s.caption || s.tag || s.kind == ShotKind::card;
  if (needs_text)
    if (auto fonts = choose_fonts(ctx); !fonts) return fail(fonts.error());

  const std::uint32_t X = dissolve_frames(ctx.fps);
  std::vector<FilmSegment> segments;
  std::vector<ShotSound> sounds;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < shots->size(); ++i) {
    const PlannedShot& shot = (*shots)[i];
    const bool next_dissolves = i + 1 < shots->size() && (*shots)[i + 1].dissolve;
    const std::uint32_t frames = shot.frames + (next_dissolves ? X : 0);
    const fs::path seg = ctx.work / fmt::format("seg{:03}.mkv", i);
    if (auto done = render_shot(ctx, shot, frames, seg); !done) return fail(done.error());
    if (shot.kind == ShotKind::clip && shot.keep_sound) {
      if (shot.has_audio) {
        const double secs = double(shot.frames) / double(ctx.fps);
        const fs::path wav = ctx.work / fmt::format("aud{:03}.wav", i);
        auto done = run_ffmpeg_step(
            ctx, "clip sound",
            {"-ss", fmt::format("{:.3f}", shot.from), "-i", shot.file.string(), "-filter_complex",
             fmt::format("[0:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,apad=whole_dur={0:.3f},"
                         "atrim=0:{0:.3f},asetpts=PTS-STARTPTS[a]",
                         secs),
             "-map", "[a]", "-c:a", "pcm_s16le", wav.string()});
        if (!done) return fail(done.error());
        sounds.push_back({wav, double(total) / double(ctx.fps), secs});
      } else {
        ctx.warnings.push_back(fmt::format("shot {}: the clip has no sound to keep", shot.number + 1));
      }
    }
    segments.push_back({seg, frames, i > 0 && shot.dissolve});
    total += shot.frames;
  }
  double length = double(total) / double(ctx.fps);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("could not make {}: {}", path_text(folder), ec.message()));

  const fs::path master = ctx.work / "master.mp4";
  if (auto done = assemble_film(ctx, segments, sounds, length, master); !done) return fail(done.error());
  if (auto moved = move_file(master, *out); !moved) return fail(moved.error());
  // The master's length is read while the chat copy is made: the probe needs
  // nothing of this render's state and would otherwise wait its turn.
  auto master_probe = std::async(std::launch::async, probe_media, ctx.converter, *out);
  const fs::path chat = ctx.work / "chat.mp4";
  if (auto done = make_chat_copy(ctx, *out, length, chat); !done) return fail(done.error());
  if (auto moved = move_file(chat, chat_path); !moved) return fail(moved.error());
  const fs::path poster = ctx.work / "poster.jpg";
  const double at = length > 2 ? 1 : length / 2;
  if (auto done = run_ffmpeg_step(ctx, "poster",
                                  {"-ss", fmt::format("{:.3f}", at), "-i", out->string(), "-frames:v", "1", "-q:v", "2",
                                   "-update", "1", poster.string()});
      !done)
    return fail(done.error());
  if (auto moved = move_file(poster, poster_path); !moved) return fail(moved.error());
  if (auto probe = master_probe.get(); probe && probe->duration) length = *probe->duration;

  RenderReport report;
  report.master = vault_display_path(ctx.places.vault_root, *out);
  report.chat = vault_display_path(ctx.places.vault_root, chat_path);
  report.poster = vault_display_path(ctx.places.vault_root, poster_path);
  report.seconds = round_to(length, 2);
  report.master_bytes = file_size_or_zero(*out);
  report.chat_bytes = file_size_or_zero(chat_path);
  report.poster_bytes = file_size_or_zero(poster_path);
  report.ffmpeg_seconds = round_to(ctx.ffmpeg_seconds, 1);
  report.shots_rendered = segments.size();
  report.shots_skipped = edl.shots.size() - segments.size();
  report.encoder = std::string(encoder_name(ctx.encoder));
  report.warnings = ctx.warnings;
  return report;
}

// The edit list's frame and style, and what the converter offers.
Result<void> check_and_probe(RenderContext& ctx, const models::Edl& edl) {
  const fs::path& converter = ctx.converter;
  ctx.width = edl.width.value_or(1080);
  ctx.height = edl.height.value_or(1920);
  ctx.fps = edl.fps.value_or(30);
  const auto size_ok = [](std::uint32_t v) { return v % 2 == 0 && v >= 64 && v <= 4096; };
  if (!size_ok(ctx.width) || !size_ok(ctx.height))
    return fail(
        fmt::format("width and height must be even numbers from 64 to 4096 (got {}x{})", ctx.width, ctx.height));
  if (ctx.fps < 1 || ctx.fps > 60) return fail(fmt::format("fps must be 1 to 60 (got {})", ctx.fps));
  if (edl.shots.empty()) return fail("the edit list has no shots");
  if (base::trim(edl.out).empty())
    return fail("`out` is empty: name the master's path, e.g. Media/studios/memories/<brief>/c1.mp4");
  const std::string style = edl.style ? std::string(base::trim(*edl.style)) : "";
  ctx.cut_style = style == "cut";
  if (!style.empty() && style != "cut" && style != "calm")
    ctx.warnings.push_back(fmt::format("style `{}` is not calm or cut; rendered calm", style));

  auto caps = probe_converter(converter);
  if (!caps) return fail(caps.error());
  ctx.encoder = choose_video_encoder(caps->encoders);
  if (ctx.encoder == VideoEncoder::mpeg4)
    ctx.warnings.push_back(
        "this ffmpeg has no H.264 encoder; the film is MPEG-4 Part 2, which some phones will not play");
  for (const char* filter : {"zoompan", "drawtext", "xfade", "loudnorm"})
    if (!holds_name(caps->filters, filter))
      return fail(fmt::format("this ffmpeg ({}) has no `{}` filter", path_text(converter), filter));
  ctx.tone_map = holds_name(caps->filters, "zscale") && holds_name(caps->filters, "tonemap");
  ctx.graph_option = caps->file_options ? "-/filter_complex" : "-filter_complex_script";
  return {};
}

}  // namespace

Result<RenderReport> render_film_job(const FilmPlaces& places, const models::Edl& edl, const fs::path& converter,
                                     PhotoSource photos) {
  if (places.vault_root.empty()) return fail("no vault is set up; the film has nowhere to go");
  RenderContext ctx;
  ctx.places = places;
  ctx.converter = converter;
  ctx.edl = &edl;
  ctx.photos = std::move(photos);
  ctx.work = work_folder(places.vault_root);
  std::error_code ec;
  fs::create_directories(ctx.work, ec);
  if (ec) return fail(fmt::format("could not make {}: {}", path_text(ctx.work), ec.message()));
  // Until the first file is written the work folder is empty: a refusal
  // removes it rather than leave an empty folder behind.
  if (auto checked = check_and_probe(ctx, edl); !checked) {
    fs::remove_all(ctx.work, ec);
    return fail(checked.error());
  }

  auto report = render_in(ctx, edl);
  if (!report) return fail(keep_failed_work(ctx.work, report.error().message()));
  fs::remove_all(ctx.work, ec);
  log::info(kFilmRenderJobLog, "rendered {} ({} shots, {:.1f} s)", report->master, report->shots_rendered,
            report->seconds);
  return report;
}

}  // namespace qm::film
