#include "core-lib/services/film_render/shot_planning.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core-lib/services/film_render/converter_probes.h"
#include "core-lib/services/film_render/film_text.h"
#include "core-lib/services/photos/exif_reader.h"
#include "base/text.h"
#include "decisions/text_rules.h"
#include "platform/child_process.h"
#include "platform/files.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_decoded{0};

constexpr std::size_t kExifReadLimit = 64u << 20;

struct Orientation {
  int value = 1;
  std::optional<std::int64_t> pixel_x;
  std::optional<std::int64_t> pixel_y;
  // What the file's own header says of its size; none when only the
  // converter can tell.
  std::optional<PictureSize> header_size;
};

Orientation read_orientation(const fs::path& file) {
  Orientation o;
  // As many bytes as the file holds, up to the limit: a still of a few
  // megabytes does not cost a buffer of the whole limit. A studio's
  // pictures are a round's to put in place: a FIFO there is not waited on.
  auto head = platform::read_regular_file_head(file, kExifReadLimit);
  if (!head) return o;
  const std::string& bytes = *head;
  o.header_size = picture_size_from_header(bytes);
  auto exif = photos::read_exif(bytes);
  if (!exif) return o;
  if (exif->orientation && *exif->orientation >= 1 && *exif->orientation <= 8) o.value = int(*exif->orientation);
  if (exif->pixel_x && exif->pixel_y) {
    o.pixel_x = exif->pixel_x;
    o.pixel_y = exif->pixel_y;
  }
  return o;
}

// HEIC and HEIF stills through libheif's decoder program, since the
// converter of this platform cannot open them.
Result<void> decode_heif(RenderContext& ctx, const fs::path& file, const fs::path& png) {
  platform::SpawnOptions o;
  o.program = "heif-convert";
  o.args = {file.string(), png.string()};
  o.in = platform::Stdio::null;
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(o, ctx.run_limit);
  if (!ran) return fail(fmt::format("could not run heif-convert: {}", ran.error().message()));
  if (ran->timed_out) return fail("heif-convert ran past its limit and was stopped");
  std::error_code ec;
  if (!ran->status.success() || !fs::is_regular_file(png, ec))
    return fail(last_chars(base::trim(base::lossy_utf8(ran->err + ran->out)), 1200));
  return {};
}

Result<void> resolve_still(RenderContext& ctx, const fs::path& file, PlannedShot& shot) {
  const Orientation exif = read_orientation(file);
  int orientation = exif.value;
  fs::path picture = file;
  bool decoded = false;
  const auto kind = sniff_media_kind(file);
  if (kind != "jpg" && kind != "png") {
    const fs::path png = ctx.work / "media" / fmt::format("decoded-{}.png", g_decoded.fetch_add(1));
    Result<void> done =
        kind == "heic"
            ? decode_heif(ctx, file, png)
            : run_ffmpeg(ctx, {"-noautorotate", "-i", file.string(), "-frames:v", "1", "-update", "1", png.string()});
    if (!done)
      return fail(fmt::format("{} could not be decoded ({})", vault_display_path(ctx.places.vault_root, file),
                              done.error().message()));
    picture = png;
    decoded = true;
  }
  // A JPEG or PNG states its size in its header: no converter run is needed
  // to learn it.
  PictureSize size;
  if (!decoded && exif.header_size) {
    size = *exif.header_size;
  } else {
    auto probe = probe_media(ctx.converter, picture);
    if (!probe) return fail(probe.error());
    size = {probe->width, probe->height};
  }
  if (size.width == 0 || size.height == 0)
    return fail(fmt::format("{} is not an image ffmpeg can read", vault_display_path(ctx.places.vault_root, picture)));
  if (decoded && orientation >= 5 && exif.pixel_x && *exif.pixel_x != *exif.pixel_y &&
      std::int64_t{size.width} == *exif.pixel_y && std::int64_t{size.height} == *exif.pixel_x)
    orientation = 1;
  // The decoder of HEIF stills turns the picture upright itself.
  if (kind == "heic") orientation = 1;
  shot.kind = ShotKind::still;
  shot.file = picture;
  shot.orientation = orientation;
  const bool turned = orientation >= 5;
  shot.upright_width = turned ? size.height : size.width;
  shot.upright_height = turned ? size.width : size.height;
  return {};
}

Result<void> resolve_clip(RenderContext& ctx, const models::Shot& given, PlannedShot& shot) {
  const std::string text(base::trim(*given.clip));
  fs::path clip;
  auto local = resolve_film_path(ctx.places, text, PathUse::read);
  std::error_code ec;
  if (local && fs::is_regular_file(*local, ec)) {
    clip = *local;
  } else if (text.find('.') != std::string::npos &&
             (text.find('/') != std::string::npos || text.find('\\') != std::string::npos)) {
    if (!local) return fail(local.error());
    return fail(fmt::format("{} does not exist", text));
  } else {
    if (!ctx.photos.clip_file) return fail(fmt::format("clip {} could not be read (no photo library)", text));
    auto found = ctx.photos.clip_file(text, ctx.work / "media");
    if (!found) return fail(fmt::format("clip {} could not be read ({})", text, found.error().message()));
    clip = *found;
  }
  auto probe = probe_media(ctx.converter, clip);
  if (!probe) return fail(probe.error());
  if (probe->width == 0) return fail(fmt::format("{} has no picture", vault_display_path(ctx.places.vault_root, clip)));
  shot.kind = ShotKind::clip;
  shot.file = clip;
  shot.clip_width = probe->width;
  shot.clip_height = probe->height;
  shot.rotation = probe->rotation;
  shot.has_audio = probe->has_audio;
  shot.keep_sound = given.sound.value_or(false);
  shot.from = given.from && *given.from > 0 ? *given.from : 0;
  shot.duration = probe->duration;
  shot.picture_line = probe->picture_line;
  return {};
}

Result<void> resolve_source(RenderContext& ctx, const models::Shot& given, PlannedShot& shot) {
  if (given.file) {
    auto path = resolve_film_path(ctx.places, *given.file, PathUse::read);
    if (!path) return fail(path.error());
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) return fail(fmt::format("{} does not exist", *given.file));
    return resolve_still(ctx, *path, shot);
  }
  if (given.photo) {
    const std::string id(base::trim(*given.photo));
    if (!ctx.photos.photo_file) return fail(fmt::format("photo {} could not be read (no photo library)", id));
    auto found = ctx.photos.photo_file(id, ctx.work / "media");
    if (!found) return fail(fmt::format("photo {} could not be read ({})", id, found.error().message()));
    return resolve_still(ctx, *found, shot);
  }
  if (given.clip) return resolve_clip(ctx, given, shot);
  const std::string background = given.background ? std::string(base::trim(*given.background)) : "";
  auto colour = background.empty() ? std::optional<std::string>("#1d1b19") : card_background(background);
  if (!colour) return fail(fmt::format("background `{}` is not #rrggbb", background));
  shot.kind = ShotKind::card;
  shot.card = *given.card;
  shot.background = *colour;
  return {};
}

std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = base::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

void reading_time(RenderContext& ctx, std::size_t n, std::string_view name, std::string_view text, double seconds) {
  const std::size_t words = decisions::split_white_space(text).size();
  const double need = 0.5 + 0.3 * double(words);
  if (need > seconds + 0.000001)
    ctx.warnings.push_back(
        fmt::format("shot {}: the {} has {} word{} and needs {:.1f} s on screen; the shot is {:.1f} s", n, name, words,
                    words == 1 ? "" : "s", need, seconds));
}

}  // namespace

std::uint32_t dissolve_frames(std::uint32_t fps) { return static_cast<std::uint32_t>(std::round(fps * 0.7)); }

std::optional<std::string> card_background(std::string_view text) {
  std::string_view digits = base::trim(text);
  if (digits.starts_with('#')) digits.remove_prefix(1);
  if (digits.size() != 6) return std::nullopt;
  std::string out = "#";
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

Result<std::vector<PlannedShot>> plan_shots(RenderContext& ctx) {
  std::error_code ec;
  fs::create_directories(ctx.work / "media", ec);
  if (ec) return fail(ec.message());
  std::vector<PlannedShot> planned;
  std::vector<bool> wants_dissolve;
  for (std::size_t i = 0; i < ctx.edl->shots.size(); ++i) {
    const models::Shot& given = ctx.edl->shots[i];
    const std::size_t n = i + 1;
    const int sources = int(given.photo.has_value()) + int(given.file.has_value()) + int(given.clip.has_value()) +
                        int(given.card.has_value());
    if (sources != 1) {
      ctx.warnings.push_back(fmt::format("shot {}: needs exactly one of photo, file, clip or card; skipped", n));
      continue;
    }
    PlannedShot shot;
    shot.number = i;
    if (auto done = resolve_source(ctx, given, shot); !done) {
      ctx.warnings.push_back(fmt::format("shot {}: {}; skipped", n, done.error().message()));
      continue;
    }
    double seconds = given.seconds.value_or(shot.kind == ShotKind::still ? 3.0 : 2.5);
    if (!std::isfinite(seconds) || seconds < 0.5) {
      ctx.warnings.push_back(fmt::format("shot {}: {} s is too short; shown for 0.5 s", n, num(seconds)));
      seconds = 0.5;
    } else if (seconds > 60) {
      ctx.warnings.push_back(fmt::format("shot {}: {} s is long for one shot; shown for 60 s", n, num(seconds)));
      seconds = 60;
    }
    shot.seconds = seconds;
    if (shot.kind == ShotKind::clip && shot.duration && seconds + shot.from > *shot.duration + 0.05)
      ctx.warnings.push_back(fmt::format(
          "shot {}: the clip has {:.1f} s after `from` and the shot asks for {:.1f} s; its last frame is held", n,
          std::max(0.0, *shot.duration - shot.from), seconds));
    const std::string motion = given.motion ? std::string(base::trim(*given.motion)) : "";
    if (motion == "pull")
      shot.motion = Motion::pull;
    else if (motion == "pan-left")
      shot.motion = Motion::pan_left;
    else if (motion == "pan-right")
      shot.motion = Motion::pan_right;
    else if (motion == "none")
      shot.motion = Motion::none;
    else if (!motion.empty() && motion != "push")
      ctx.warnings.push_back(
          fmt::format("shot {}: motion `{}` is not push, pull, pan-left, pan-right or none; pushed", n, motion));
    const std::string transition = given.transition ? std::string(base::trim(*given.transition)) : "";
    const bool dissolve = transition == "dissolve";
    if (!transition.empty() && transition != "cut" && !dissolve)
      ctx.warnings.push_back(fmt::format("shot {}: transition `{}` is not cut or dissolve; cut", n, transition));
    if (given.focus) {
      const auto clamp01 = [](double v) { return std::isnan(v) ? 0.5 : std::clamp(v, 0.0, 1.0); };
      shot.focus = {clamp01((*given.focus)[0]), clamp01((*given.focus)[1])};
    }
    shot.caption = trimmed_text(given.caption);
    shot.tag = trimmed_text(given.tag);
    if (shot.caption) reading_time(ctx, n, "caption", *shot.caption, seconds);
    if (shot.tag) reading_time(ctx, n, "tag", *shot.tag, seconds);
    if (shot.kind == ShotKind::card) {
      std::string text = shot.card.title.value_or("");
      for (const std::string& line : shot.card.lines) text += (text.empty() ? "" : " ") + line;
      reading_time(ctx, n, "card", text, seconds);
    }
    const double frames = std::round(double(ctx.fps) * seconds);
    shot.frames = frames < 1 ? 1 : static_cast<std::uint32_t>(frames);
    planned.push_back(std::move(shot));
    wants_dissolve.push_back(dissolve);
  }
  if (planned.empty()) {
    std::string all;
    for (std::size_t w = 0; w < ctx.warnings.size(); ++w) all += (all.empty() ? "" : "; ") + ctx.warnings[w];
    return fail(fmt::format("no usable shot in the edit list ({})", all));
  }
  const std::uint32_t need = dissolve_frames(ctx.fps) + 2;
  for (std::size_t k = 1; k < planned.size(); ++k) {
    if (!wants_dissolve[k]) continue;
    if (planned[k].frames >= need && planned[k - 1].frames >= need)
      planned[k].dissolve = true;
    else
      ctx.warnings.push_back(
          fmt::format("shot {}: too short for a {} s dissolve; cut instead", planned[k].number + 1, 0.7));
  }
  return planned;
}

}  // namespace qm::film
