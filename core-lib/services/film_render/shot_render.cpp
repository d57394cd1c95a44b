#include "core-lib/services/film_render/shot_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "core-lib/services/film_render/film_text.h"

namespace qm::film {

namespace fs = std::filesystem;

namespace {

std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(v);
}

std::string backdrop_source(const RenderContext& ctx) {
  const std::uint32_t bw = std::max<std::uint32_t>(2, 2 * to_u32(std::round(ctx.width / 8.0)));
  const std::uint32_t bh = std::max<std::uint32_t>(2, 2 * to_u32(std::round(ctx.height / 8.0)));
  return fmt::format(
      "scale={0}:{1}:force_original_aspect_ratio=increase,crop={0}:{1},gblur=sigma=10,"
      "colorchannelmixer=rr=0.55:gg=0.55:bb=0.55,scale={2}:{3}:flags=bicubic,setsar=1",
      bw, bh, ctx.width, ctx.height);
}

std::string_view orientation_prefix(int orientation) {
  switch (orientation) {
    case 2:
      return "hflip,";
    case 3:
      return "hflip,vflip,";
    case 4:
      return "vflip,";
    case 5:
      return "transpose=cclock_flip,";
    case 6:
      return "transpose=clock,";
    case 7:
      return "transpose=clock_flip,";
    case 8:
      return "transpose=cclock,";
    default:
      return "";
  }
}

std::string still_chain(const RenderContext& ctx, const PlannedShot& shot, std::uint32_t F, std::uint32_t N) {
  const std::string_view prefix = orientation_prefix(shot.orientation);
  const std::uint32_t W = ctx.width, H = ctx.height, R = ctx.fps;
  const double Wp = shot.upright_width, Hp = shot.upright_height;
  if (backdrop_layout(shot.upright_width, shot.upright_height, W, H)) {
    const std::string zoom = shot.motion == Motion::pull   ? fmt::format("1.08-0.08*on/{}", N)
                             : shot.motion == Motion::none ? std::string("1")
                                                           : fmt::format("1+0.08*on/{}", N);
    return fmt::format(
        "[0:v]{0}format=yuv420p,split=2[a][b];[a]{1},zoompan=z='{2}':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d={3}:"
        "s={4}x{5}:fps={6}[bg];[b]scale={4}:{5}:force_original_aspect_ratio=decrease:flags=lanczos,setsar=1[fg];"
        "[bg][fg]overlay=(W-w)/2:(H-h)/2:eof_action=repeat,setsar=1,format=yuv420p",
        prefix, backdrop_source(ctx), zoom, F, W, H, R);
  }
  const double film = double(W) / double(H);
  double cw, ch;
  if (Wp / Hp > film) {
    cw = std::round(Hp * W / H);
    ch = Hp;
  } else {
    cw = Wp;
    ch = std::round(Wp / film);
  }
  cw = std::max(std::min(Wp, cw), 2.0);
  ch = std::max(std::min(Hp, ch), 2.0);
  const double fx = shot.focus[0], fy = shot.focus[1];
  const double cx = std::round(std::clamp(fx * Wp - cw / 2, 0.0, std::max(0.0, Wp - cw)));
  const double cy = std::round(std::clamp(fy * Hp - ch / 2, 0.0, std::max(0.0, Hp - ch)));
  const std::uint32_t ucw = to_u32(cw), uch = to_u32(ch), ucx = to_u32(cx), ucy = to_u32(cy);
  const double px = std::clamp((fx * Wp - double(ucx)) / double(ucw), 0.0, 1.0);
  const double py = std::clamp((fy * Hp - double(ucy)) / double(uch), 0.0, 1.0);
  const double z0 = ctx.cut_style ? 1.04 : 1.0, z1 = ctx.cut_style ? 1.18 : 1.09;
  const std::string pan_zoom = ctx.cut_style ? "1.18" : "1.1";
  const double S = z1 - z0;
  std::string z, x, y;
  const std::string px_text = fmt::format("{:.4f}*(iw-iw/zoom)", px);
  const std::string py_text = fmt::format("{:.4f}*(ih-ih/zoom)", py);
  switch (shot.motion) {
    case Motion::push:
      z = fmt::format("{}+{}*on/{}", num(z0), num(S), N), x = px_text, y = py_text;
      break;
    case Motion::pull:
      z = fmt::format("{}-{}*on/{}", num(z1), num(S), N), x = px_text, y = py_text;
      break;
    case Motion::pan_left:
      z = pan_zoom, x = fmt::format("(iw-iw/zoom)*(1-on/{})", N), y = py_text;
      break;
    case Motion::pan_right:
      z = pan_zoom, x = fmt::format("(iw-iw/zoom)*on/{}", N), y = py_text;
      break;
    case Motion::none:
      z = "1", x = "0", y = "0";
      break;
  }
  return fmt::format(
      "[0:v]{}crop={}:{}:{}:{},scale={}:{}:flags=lanczos,format=yuv444p,zoompan=z='{}':x='{}':y='{}':d={}:s={}x{}:"
      "fps={},setsar=1,format=yuv420p",
      prefix, ucw, uch, ucx, ucy, 2 * W, 2 * H, z, x, y, F, W, H, R);
}

std::string clip_chain(RenderContext& ctx, const PlannedShot& shot, std::uint32_t F, double T) {
  std::string colour;
  const char* transfer = shot.picture_line.find("arib-std-b67") != std::string::npos ? "arib-std-b67"
                         : shot.picture_line.find("smpte2084") != std::string::npos  ? "smpte2084"
                                                                                     : nullptr;
  if (transfer && ctx.tone_map) {
    colour = fmt::format(
        "zscale=tin={}:pin=bt2020:min=bt2020nc:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
        "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p,",
        transfer);
  } else if (transfer) {
    colour = "colorspace=all=bt709:iall=bt2020:itrc=bt2020-10:fast=1:format=yuv420p,";
    ctx.warnings.push_back("an HDR clip was converted without zscale; its colours may be flat");
  }
  std::int64_t turn = shot.rotation % 180;
  if (turn < 0) turn += 180;
  const bool swapped = turn == 90;
  const std::uint32_t dw = swapped ? shot.clip_height : shot.clip_width;
  const std::uint32_t dh = swapped ? shot.clip_width : shot.clip_height;
  std::string layout;
  if (backdrop_layout(dw, dh, ctx.width, ctx.height)) {
    layout = fmt::format(
        "split=2[a][b];[a]{}[bg];[b]scale={}:{}:force_original_aspect_ratio=decrease:flags=lanczos,setsar=1[fg];"
        "[bg][fg]overlay=(W-w)/2:(H-h)/2",
        backdrop_source(ctx), ctx.width, ctx.height);
  } else {
    const std::string crop = fmt::format(
        "crop=w='trunc(min(iw,ih*{0}/{1})/2)*2':h='trunc(min(ih,iw*{1}/{0})/2)*2':x='clip(iw*{2:.4f}-ow/2,0,iw-ow)':"
        "y='clip(ih*{3:.4f}-oh/2,0,ih-oh)'",
        ctx.width, ctx.height, std::clamp(shot.focus[0], 0.0, 1.0), std::clamp(shot.focus[1], 0.0, 1.0));
    layout = fmt::format("{},scale={}:{}:flags=lanczos,setsar=1", crop, ctx.width, ctx.height);
  }
  return fmt::format(
      "[0:v]{}fps={},{},tpad=stop_mode=clone:stop_duration={:.3f},trim=end_frame={},setpts=PTS-STARTPTS,format=yuv420p",
      colour, ctx.fps, layout, T, F);
}

}  // namespace

bool backdrop_layout(std::uint32_t pw, std::uint32_t ph, std::uint32_t fw, std::uint32_t fh) {
  if (pw == 0 || ph == 0) return false;
  const double r = (double(pw) / double(ph)) / (double(fw) / double(fh));
  return r > 2.1333333333333333 || r < 0.46875;
}

ShotGraph shot_graph(RenderContext& ctx, const PlannedShot& shot, std::uint32_t F) {
  const double T = double(F) / double(ctx.fps);
  const std::uint32_t N = F >= 3 ? F - 1 : 1;
  ShotGraph g;
  std::string base;
  switch (shot.kind) {
    case ShotKind::still:
      g.inputs = {"-noautorotate", "-i", shot.file.string()};
      base = still_chain(ctx, shot, F, N);
      break;
    case ShotKind::clip:
      g.inputs = {
          "-ss", fmt::format("{:.3f}", shot.from), "-t", fmt::format("{:.3f}", T + 0.5), "-i", shot.file.string()};
      base = clip_chain(ctx, shot, F, T);
      break;
    case ShotKind::card:
      g.inputs = {"-f", "lavfi", "-i",
                  fmt::format("color=c=0x{}:s={}x{}:r={}:d={:.3f}", shot.background.substr(1), ctx.width, ctx.height,
                              ctx.fps, T)};
      base = "[0:v]format=yuv420p,setsar=1";
      break;
  }
  std::string text;
  if (!ctx.regular_font.empty()) {
    text = shot.kind == ShotKind::card ? card_text_chain(ctx, shot.card, shot.background, T)
                                       : shot_text_chain(ctx, shot.tag, shot.caption, T);
  }
  g.graph = base + text + "[v]";
  return g;
}

Result<std::vector<std::string>> graph_file_args(const RenderContext& ctx, const fs::path& file,
                                                 const std::string& graph) {
  // A work file of this render only: nothing to keep across a crash, so it
  // is written plainly rather than flushed to the disk twice.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(graph.data(), static_cast<std::streamsize>(graph.size()));
  out.close();
  if (!out) return fail(fmt::format("could not write {}", path_text(file)));
  const std::string option = ctx.graph_option == "-/filter_complex" ? "-/filter_complex" : "-filter_complex_script";
  return std::vector<std::string>{option, file.string()};
}

Result<void> render_shot(RenderContext& ctx, const PlannedShot& shot, std::uint32_t frames, const fs::path& out) {
  ShotGraph g = shot_graph(ctx, shot, frames);
  fs::path graph_file = out;
  graph_file.replace_extension("graph.txt");
  auto graph_args = graph_file_args(ctx, graph_file, g.graph);
  if (!graph_args) return fail(graph_args.error());
  std::vector<std::string> args = std::move(g.inputs);
  args.insert(args.end(), graph_args->begin(), graph_args->end());
  for (std::string a : {std::string("-map"), std::string("[v]"), std::string("-an"), std::string("-frames:v"),
                        std::to_string(frames), std::string("-r"), std::to_string(ctx.fps), std::string("-c:v"),
                        std::string("ffv1"), std::string("-level"), std::string("3"), std::string("-slices"),
                        std::string("12"), std::string("-pix_fmt"), std::string("yuv420p"), out.string()})
    args.push_back(std::move(a));
  return run_ffmpeg_step(ctx, fmt::format("shot {}", shot.number + 1), args);
}

}  // namespace qm::film
