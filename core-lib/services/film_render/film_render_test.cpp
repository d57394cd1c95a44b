// The film renderer's rules and graph texts, without running the converter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "codec/codec.h"
#include "core-lib/services/film_render/converter_probes.h"
#include "core-lib/services/film_render/film_assembly.h"
#include "core-lib/services/film_render/film_files.h"
#include "core-lib/services/film_render/film_sound.h"
#include "core-lib/services/film_render/film_text.h"
#include "core-lib/services/film_render/render_context.h"
#include "core-lib/services/film_render/shot_planning.h"
#include "core-lib/services/film_render/shot_render.h"
#include "platform/testing/temp_dir.h"

namespace qm::film {
namespace {

namespace fs = std::filesystem;

TEST(FilmPaths, EditListPathsStayInTheVaultAndTheReadRoots) {
  qm::testing::TempDir dir;
  const fs::path vault = dir / "vault";
  const fs::path photos = dir / "photos";
  fs::create_directories(vault / "Media");
  fs::create_directories(photos);
  fs::create_directories(dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", vault / "Media" / "link");
  const FilmPlaces places{.vault_root = vault, .read_roots = {photos}};
  struct Case {
    std::string text;
    PathUse use;
    std::optional<fs::path> resolved;  // none: refused
  };
  const std::vector<Case> cases = {
      {" Media/a.mp4 ", PathUse::write, vault / "Media/a.mp4"},
      {"../a.mp4", PathUse::write, std::nullopt},
      {"Media/../../a.mp4", PathUse::read, std::nullopt},
      {"C:/Users/x.mp4", PathUse::write, vault / "C:/Users/x.mp4"},  // a name here, not a drive
      {(vault / "Media/b.mp4").string(), PathUse::write, vault / "Media/b.mp4"},
      {(photos / "p.jpg").string(), PathUse::read, photos / "p.jpg"},
      {(photos / "p.mp4").string(), PathUse::write, std::nullopt},  // outputs only in the vault
      {"/etc/passwd", PathUse::read, std::nullopt},
      {"Media/link/x.mp4", PathUse::write, std::nullopt},  // a link out of the vault
  };
  for (const Case& c : cases) {
    auto got = resolve_film_path(places, c.text, c.use);
    if (c.resolved) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message();
      EXPECT_EQ(*got, *c.resolved) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_EQ(resolve_vault_path(vault, " ../x.mp4").error().message(), "`../x.mp4` climbs out of the vault");
  EXPECT_EQ(vault_display_path(vault, vault / "Media" / "c1.mp4"), "Media/c1.mp4");
  EXPECT_EQ(vault_display_path(vault, "/other/c1.mp4"), "/other/c1.mp4");
}

TEST(FilmPaths, KindsAreToldByTheirFirstBytes) {
  qm::testing::TempDir dir;
  const auto ftyp = [](std::string_view brand) {
    return std::string(
               "\0\0\0\x18"
               "ftyp",
               8) +
           std::string(brand);
  };
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\x89PNG\r\n\x1a\n....", "png"},
      {"\xFF\xD8\xFF", "jpg"},
      {"", std::nullopt},
      {"\xFF\xD8", std::nullopt},
      {ftyp("qt  "), "mov"},
      {ftyp("isom"), "mp4"},
      {ftyp("mp42"), "mp4"},
      {ftyp("avif"), "heic"},
      {ftyp("heic"), "heic"},
      {std::string("RIFF\x10\0\0\0WEB", 11), std::nullopt},  // one byte short
      {std::string("RIFF\x10\0\0\0WEBP", 12), "webp"},
      {std::string("II*\0rest", 8), "tif"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path file = dir.write("photo" + std::to_string(i) + ".jpg", cases[i].first);
    EXPECT_EQ(sniff_media_kind(file), cases[i].second) << i;
  }
  EXPECT_EQ(sniff_media_kind(dir / "missing"), std::nullopt);
  // A FIFO a round put among a studio's media is none, at once.
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  EXPECT_EQ(sniff_media_kind(dir / "fifo.jpg"), std::nullopt);
}

// A JPEG head: start of image, an APP0 segment, then the frame header of
// `marker` with its sample precision and size.
std::string jpeg_head(unsigned char marker, unsigned char precision, unsigned width, unsigned height) {
  std::string out("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
  out += std::string("\xFF", 1) + char(marker) + std::string("\x00\x11", 2) + char(precision);
  out += {char(height >> 8), char(height & 0xFF), char(width >> 8), char(width & 0xFF)};
  return out + std::string(12, '\x01');
}

std::string png_head(unsigned width, unsigned height) {
  std::string out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
  for (unsigned v : {width, height})
    out += {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
  return out + std::string("\x08\x02\x00\x00\x00", 5);
}

TEST(FilmPaths, PictureSizeFromHeader) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PictureSize> size;
  };
  const std::string sos("\xFF\xD8\xFF\xDA\x00\x08", 6);
  const Case cases[] = {
      {"baseline", jpeg_head(0xC0, 8, 4032, 3024), PictureSize{4032, 3024}},
      {"progressive", jpeg_head(0xC2, 8, 641, 479), PictureSize{641, 479}},
      {"fill bytes", std::string("\xFF\xD8\xFF\xFF", 4) + jpeg_head(0xC1, 8, 8, 9).substr(3), PictureSize{8, 9}},
      {"12-bit", jpeg_head(0xC1, 12, 64, 64), std::nullopt},
      {"lossless", jpeg_head(0xC3, 8, 64, 64), std::nullopt},
      {"arithmetic", jpeg_head(0xC9, 8, 64, 64), std::nullopt},
      {"zero height", jpeg_head(0xC0, 8, 64, 0), std::nullopt},
      {"scan first", sos + std::string(20, '\0'), std::nullopt},
      {"cut short", jpeg_head(0xC0, 8, 64, 64).substr(0, 25), std::nullopt},
      {"png", png_head(3024, 4032), PictureSize{3024, 4032}},
      {"png cut", png_head(3024, 4032).substr(0, 22), std::nullopt},
      {"png zero", png_head(0, 4), std::nullopt},
      {"gif", std::string("GIF89a\x10\x00\x10\x00", 10), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(picture_size_from_header(c.bytes), c.size) << c.what;
}

TEST(FilmPaths, MoveFailsNamingTheTarget) {
  qm::testing::TempDir dir;
  const fs::path from = dir.write("a.mp4", "film");
  const fs::path to = dir / "no-such-folder" / "b.mp4";
  auto moved = move_file(from, to);
  ASSERT_FALSE(moved);
  EXPECT_TRUE(moved.error().message().starts_with("could not write " + to.string() + ": "));
  ASSERT_TRUE(move_file(from, dir / "b.mp4"));
  EXPECT_EQ(qm::testing::TempDir::read(dir / "b.mp4"), "film");
}

TEST(ConverterProbes, ProbeTextGivesDurationPictureRotationAndSound) {
  const MediaProbe clip = media_probe_from_text(
      "Input #0, mov,mp4\n  Duration: 00:01:02.50, start: 0.000000, bitrate: 9000 kb/s\n"
      "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709), 1920x1080, 30 fps\n"
      "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n"
      "  Stream #0:1[0x2](und): Audio: aac (LC), 48000 Hz, stereo\n");
  ASSERT_TRUE(clip.duration);
  EXPECT_DOUBLE_EQ(*clip.duration, 62.5);
  EXPECT_EQ(clip.width, 1920u);
  EXPECT_EQ(clip.height, 1080u);
  EXPECT_EQ(clip.rotation, -90);
  EXPECT_TRUE(clip.has_audio);

  const MediaProbe heic = media_probe_from_text(
      "  Duration: N/A\n  Stream group #0:0[0x0]: Tile Grid: hevc, yuvj420p, 4032x3024\n"
      "  Stream #0:0: Video: hevc (Main Still Picture), yuvj420p, 512x512\n"
      "  Stream #0:1: Video: hevc (Main Still Picture), yuvj420p, 512x512\n");
  EXPECT_FALSE(heic.duration);
  EXPECT_EQ(heic.width, 4032u);
  EXPECT_TRUE(heic.picture_line.starts_with("Stream group #0:0[0x0]: Tile Grid:"));

  const MediaProbe twins = media_probe_from_text("Video: a, 640x480\nVideo: b, 480x640\n");
  EXPECT_EQ(twins.picture_line, "Video: a, 640x480");
  // A codec tag with one leading zero before its "x" is no size.
  EXPECT_EQ(media_probe_from_text("Video: mpeg4 (0x20), 0x7f, no size\n").width, 0u);
  const MediaProbe sound = media_probe_from_text("  Duration: 00:00:03.00, start\n  Stream #0:0: Audio: pcm_s16le\n");
  EXPECT_TRUE(sound.has_audio);
  EXPECT_EQ(sound.width, 0u);
}

// The converter's words read as the patterns say, and a line of a megabyte
// costs its length, not the stack.
TEST(ConverterProbes, SizesRotationsAndVersionsAreReadByHandAtAnyLength) {
  const auto size_of = [](std::string line) {
    const MediaProbe p = media_probe_from_text("Video: " + line + "\n");
    return std::to_string(p.width) + "x" + std::to_string(p.height);
  };
  EXPECT_EQ(size_of("h264, 1920x1080 [SAR 1:1]"), "1920x1080");
  EXPECT_EQ(size_of("123456x100, 40x30"), "40x30");  // six digits are no size
  EXPECT_EQ(size_of("ab1920x1080, 1920x1080p, 10x99999"), "10x99999");
  EXPECT_EQ(size_of("12x3x45, 64x64_, 99x99"), "99x99");
  const auto rotation_of = [](std::string line) { return media_probe_from_text("Video: x\n" + line + "\n").rotation; };
  EXPECT_EQ(rotation_of("rotation of 90 degrees"), 90);
  EXPECT_EQ(rotation_of("rotation of -179.6 degrees"), -180);
  EXPECT_EQ(rotation_of("rotation of 5. degrees, rotation of - 4 degrees, rotation of 7 degrees"), 7);
  EXPECT_FALSE(version_reads_file_options("ffmpeg version n6.0 Copyright"));
  EXPECT_TRUE(version_reads_file_options("ffmpeg version x, ffmpeg version 8.0"));

  const std::string mega(1 << 20, '7');
  EXPECT_EQ(size_of(mega + "x" + mega).starts_with("0x0"), true);
  EXPECT_EQ(size_of(std::string(1 << 20, '(') + " 64x48"), "64x48");
  EXPECT_EQ(rotation_of("rotation of " + mega + "." + mega + " degree"), 0);
  EXPECT_EQ(rotation_of("rotation of 1." + std::string(1 << 20, '0') + " degrees"), 1);
  EXPECT_TRUE(version_reads_file_options("ffmpeg version " + mega + "."));
  EXPECT_TRUE(version_reads_file_options(std::string(1 << 20, ' ') + "ffmpeg version"));
}

TEST(ConverterProbes, ListingsAndVersions) {
  EXPECT_EQ(converter_items_from_listing("Encoders:\n V..... = Video\n ------\n V....D libx264   H.264\r\n A aac\n"),
            (std::vector<std::string>{"=", "libx264", "aac"}));  // headings give harmless words
  EXPECT_FALSE(version_reads_file_options("ffmpeg version 5.1.9-0+deb12u1 Copyright"));
  EXPECT_TRUE(version_reads_file_options("ffmpeg version 7.1 Copyright"));
  EXPECT_TRUE(version_reads_file_options("ffmpeg version N-112233-gabc Copyright"));
  EXPECT_EQ(choose_video_encoder({"h264_mf", "libopenh264"}), VideoEncoder::libopenh264);
  EXPECT_EQ(choose_video_encoder({"ffv1", "aac"}), VideoEncoder::mpeg4);
  EXPECT_EQ(chat_encoder_args(VideoEncoder::libx264, "4500k").back(), "9000k");
  EXPECT_EQ(last_chars("ééé", 2), "éé");
}

TEST(FilmText, QuotingKeepsEveryTextAText) {
  EXPECT_EQ(quote_filter_value("It's 5:30"), R"('It\'\''s 5\:30')");
  EXPECT_EQ(quote_filter_value("C:/Windows/Fonts/georgia.ttf"), R"('C\:/Windows/Fonts/georgia.ttf')");
  EXPECT_EQ(quote_filter_value("end\\"), R"('end\\')");
  EXPECT_EQ(quote_filter_value("[a];%{pts}"), "'[a];%{pts}'");
}

TEST(FilmText, WrappingAndWords) {
  EXPECT_EQ(wrap_words("one two three four", 9), (std::vector<std::string>{"one two", "three", "four"}));
  EXPECT_EQ(wrap_words(std::string(80, 'a'), 62), (std::vector<std::string>{std::string(80, 'a')}));
  EXPECT_TRUE(wrap_words(" \t ", 10).empty());
  EXPECT_EQ(wrap_words("ääää ööö", 8), (std::vector<std::string>{"ääää ööö"}));  // characters, not bytes
}

TEST(FilmText, FontBooksAndTheSymbolFallback) {
  const FontBook windows = windows_font_book("D:\\Win");
  EXPECT_EQ(windows.regular.front(), fs::path("D:\\Win\\Fonts\\georgia.ttf"));
  EXPECT_EQ(windows.italic.back(), fs::path("D:\\Win\\Fonts\\ariali.ttf"));
  qm::testing::TempDir dir;
  const fs::path symbols = dir.write("seguisym.ttf", "x");
  const FontBook book{.regular = {}, .italic = {}, .symbols = {dir / "missing.ttf", symbols}};
  const std::string emoji =
      drawtext_filter("tea \U0001F375", "C:\\Windows\\Fonts\\georgia.ttf", 52, "100", "white", std::nullopt, "1", book);
  EXPECT_NE(emoji.find("fontfile=" + quote_filter_value(symbols.string())), std::string::npos) << emoji;
  const std::string latin = drawtext_filter("café – 5 €", "C:\\Windows\\Fonts\\georgia.ttf", 52, "100", "white",
                                            TextBox{0.42, 14}, "1", book);
  EXPECT_EQ(latin, R"(,drawtext=fontfile='C\:/Windows/Fonts/georgia.ttf':text='café – 5 €':expansion=none:fontsize=52:)"
                   R"(fontcolor=white:x='(w-text_w)/2':y='100':shadowcolor=black@0.55:shadowx=2:shadowy=2:box=1:)"
                   R"(boxcolor=black@0.42:boxborderw=14:alpha='1')");
}

RenderContext context(std::uint32_t w, std::uint32_t h, std::uint32_t fps = 30) {
  RenderContext ctx;
  ctx.width = w;
  ctx.height = h;
  ctx.fps = fps;
  return ctx;
}

TEST(FilmText, ShotCardAndEndLineLayout) {
  RenderContext ctx = context(1920, 1080);
  ctx.regular_font = "/f/DejaVuSerif.ttf";
  ctx.italic_font = "/f/DejaVuSerif-Italic.ttf";
  const std::string shot = shot_text_chain(ctx, std::string("Sat 10:00"), std::string("a caption"), 3);
  EXPECT_NE(shot.find(R"(text='Sat 10\:00':expansion=none:fontsize=34:fontcolor=white:x='(w-text_w)/2':y='76')"),
            std::string::npos)
      << shot;
  EXPECT_NE(shot.find("fontsize=52"), std::string::npos);
  EXPECT_NE(shot.find(R"(alpha='if(lt(t,0.3),t/0.3,if(gt(t,2.700),max(0,(3.000-t)/0.3),1))')"), std::string::npos);

  const std::string light = card_text_chain(ctx, {.title = "T", .lines = {}}, "#f4efe6", 2);
  EXPECT_NE(light.find("fontcolor=0x1d1b19"), std::string::npos);
  const std::string dark = card_text_chain(ctx, {.title = "T", .lines = {" ", "line"}}, "#1d1b19", 2);
  EXPECT_NE(dark.find("fontcolor=0xf4efe6"), std::string::npos);
  EXPECT_EQ(dark.find("text=' '"), std::string::npos);  // blank lines are left out

  models::Edl edl;
  edl.end_line = "one two three four five six seven eight nine ten";
  ctx.edl = &edl;
  const std::string end = end_line_chain(ctx, 3);
  EXPECT_EQ(ctx.warnings, (std::vector<std::string>{"the end line needs 3.5 s and the film is 3.0 s"}));
  EXPECT_NE(end.find(R"(:enable='gte(t,0.000)')"), std::string::npos) << end;
  ctx.regular_font.clear();
  EXPECT_EQ(end_line_chain(ctx, 3), "");
}

TEST(ShotGraphs, StillGraphsByLayoutAndMotion) {
  RenderContext ctx = context(1920, 1080);
  PlannedShot still;
  still.kind = ShotKind::still;
  still.file = "/w/p.png";
  still.upright_width = 3000;
  still.upright_height = 1000;
  EXPECT_EQ(shot_graph(ctx, still, 60).graph,
            "[0:v]crop=1778:1000:611:0,scale=3840:2160:flags=lanczos,format=yuv444p,"
            "zoompan=z='1+0.09000000000000008*on/59':x='0.5000*(iw-iw/zoom)':y='0.5000*(ih-ih/zoom)':d=60:"
            "s=1920x1080:fps=30,setsar=1,format=yuv420p[v]");
  ctx.cut_style = true;
  still.motion = Motion::pull;
  still.orientation = 6;
  EXPECT_TRUE(
      shot_graph(ctx, still, 2)
          .graph.starts_with("[0:v]transpose=clock,crop=1778:1000:611:0,scale=3840:2160:flags=lanczos,format=yuv444p,"
                             "zoompan=z='1.18-0.1399999999999999*on/1'"));
  still.orientation = 1;
  still.upright_width = 4000;  // r = 2.25: drawn whole over a blurred copy
  EXPECT_EQ(shot_graph(ctx, still, 90).graph,
            "[0:v]format=yuv420p,split=2[a][b];[a]scale=480:270:force_original_aspect_ratio=increase,crop=480:270,"
            "gblur=sigma=10,colorchannelmixer=rr=0.55:gg=0.55:bb=0.55,scale=1920:1080:flags=bicubic,setsar=1,"
            "zoompan=z='1.08-0.08*on/89':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=90:s=1920x1080:fps=30[bg];"
            "[b]scale=1920:1080:force_original_aspect_ratio=decrease:flags=lanczos,setsar=1[fg];"
            "[bg][fg]overlay=(W-w)/2:(H-h)/2:eof_action=repeat,setsar=1,format=yuv420p[v]");
  EXPECT_FALSE(backdrop_layout(0, 100, 1920, 1080));
}

TEST(ShotGraphs, ClipAndCardGraphs) {
  RenderContext ctx = context(1080, 1920);
  PlannedShot clip;
  clip.kind = ShotKind::clip;
  clip.file = "/w/c.mov";
  clip.from = 1.5;
  clip.clip_width = 1920;
  clip.clip_height = 1080;
  clip.rotation = -90;  // upright: 1080x1920
  clip.picture_line = "Video: hevc (Main 10), yuv420p10le(tv, bt2020nc/bt2020/smpte2084), 1920x1080";
  ctx.tone_map = true;
  const ShotGraph hdr = shot_graph(ctx, clip, 45);
  EXPECT_EQ(hdr.inputs, (std::vector<std::string>{"-ss", "1.500", "-t", "2.000", "-i", "/w/c.mov"}));
  EXPECT_EQ(hdr.graph,
            "[0:v]zscale=tin=smpte2084:pin=bt2020:min=bt2020nc:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
            "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p,fps=30,"
            "crop=w='trunc(min(iw,ih*1080/1920)/2)*2':h='trunc(min(ih,iw*1920/1080)/2)*2':"
            "x='clip(iw*0.5000-ow/2,0,iw-ow)':y='clip(ih*0.5000-oh/2,0,ih-oh)',scale=1080:1920:flags=lanczos,setsar=1,"
            "tpad=stop_mode=clone:stop_duration=1.500,trim=end_frame=45,setpts=PTS-STARTPTS,format=yuv420p[v]");
  EXPECT_TRUE(ctx.warnings.empty());
  ctx.tone_map = false;
  clip.rotation = 0;  // 1920x1080 in a portrait film: r = 5.6, backdrop
  const std::string flat = shot_graph(ctx, clip, 45).graph;
  EXPECT_TRUE(
      flat.starts_with("[0:v]colorspace=all=bt709:iall=bt2020:itrc=bt2020-10:fast=1:format=yuv420p,fps=30,"
                       "split=2[a][b];"))
      << flat;
  EXPECT_EQ(ctx.warnings,
            (std::vector<std::string>{"an HDR clip was converted without zscale; its colours may be flat"}));
  clip.picture_line = "Video: h264, yuv420p(tv, bt709), 1920x1080";
  EXPECT_TRUE(shot_graph(ctx, clip, 45).graph.starts_with("[0:v]fps=30,"));

  PlannedShot card;
  card.kind = ShotKind::card;
  card.caption = "not drawn without a font";
  const ShotGraph c = shot_graph(ctx, card, 75);
  EXPECT_EQ(c.inputs.back(), "color=c=0x1d1b19:s=1080x1920:r=30:d=2.500");
  EXPECT_EQ(c.graph, "[0:v]format=yuv420p,setsar=1[v]");
}

TEST(ShotPlanning, BackgroundsAndDissolveOverlap) {
  EXPECT_EQ(card_background("ABCDEF"), "#abcdef");
  EXPECT_EQ(card_background("#12345"), std::nullopt);
  EXPECT_EQ(card_background("#12345g"), std::nullopt);
  EXPECT_EQ(dissolve_frames(30), 21u);
}

TEST(Assembly, CutsDissolvesFadeAndSilence) {
  RenderContext ctx = context(320, 568);
  const std::vector<FilmSegment> segs = {{"a", 90, false}, {"b", 60, true}};
  const std::string graph = assembly_graph(ctx, segs, 4.3, std::nullopt);
  EXPECT_NE(graph.find("[v0][v1]xfade=transition=fade:duration=0.7000:offset=2.3000,settb=1/30[c1];"),
            std::string::npos)
      << graph;
  EXPECT_NE(graph.find("[c1]null,fade=t=out:st=3.800:d=0.500,format=yuv420p[vout];"), std::string::npos);
  EXPECT_TRUE(graph.ends_with("anullsrc=r=48000:cl=stereo,atrim=0:4.300[aout]"));
  const std::string cut = assembly_graph(ctx, {{"a", 90, false}, {"b", 60, false}}, 1.6, 2);
  EXPECT_NE(cut.find("[v0][v1]concat=n=2:v=1:a=0,settb=1/30[c1];"), std::string::npos);
  EXPECT_NE(cut.find("fade=t=out:st=1.200:d=0.400"), std::string::npos);
  EXPECT_TRUE(cut.ends_with("[2:a]anull[aout]"));

  EXPECT_EQ(chat_size(1920, 1080), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
  EXPECT_EQ(chat_size(1080, 1920), (std::pair<std::uint32_t, std::uint32_t>{720, 1280}));
  EXPECT_EQ(chat_size(640, 480), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
  EXPECT_DOUBLE_EQ(chat_video_rate(20), 4500);
  EXPECT_LT(chat_video_rate(600), 250);
}

TEST(Sound, MixGraphs) {
  const SoundPlan clips = sound_plan({{"/w/aud001.wav", 4.25, 3}}, std::nullopt, -10, 12);
  EXPECT_EQ(clips.graph,
            "[0:a]adelay=4250|4250,apad=whole_dur=12.000[s0];"
            "[s0]amix=inputs=1:normalize=0:duration=longest,atrim=0:12.000[clips];"
            "[clips]anull,aresample=48000,apad=whole_dur=12.000,atrim=0:12.000[mix]");
  const SoundPlan music = sound_plan({}, fs::path("/v/m.mp3"), -10, 30);
  EXPECT_EQ(music.inputs, (std::vector<std::string>{"-stream_loop", "-1", "-i", "/v/m.mp3"}));
  EXPECT_NE(music.graph.find("volume=-10dB,afade=t=in:d=1.500,afade=t=out:st=27.000:d=3.000[bed];"), std::string::npos)
      << music.graph;
  const SoundPlan both = sound_plan({{"a", 1, 2}, {"b", 5, 1}}, fs::path("m"), -6.5, 10);
  EXPECT_NE(both.graph.find("[2:a]atrim"), std::string::npos);
  EXPECT_NE(both.graph.find(R"(volume=-6.5dB,volume='1-0.69*min(1,clip((t-0.700)/0.3,0,1)*clip((3.300-t)/0.3,0,1)+)"
                            R"(clip((t-4.700)/0.3,0,1)*clip((6.300-t)/0.3,0,1))':eval=frame)"),
            std::string::npos)
      << both.graph;
  EXPECT_NE(both.graph.find("[clips][bed]amix=inputs=2:normalize=0:duration=longest,aresample"), std::string::npos);
  EXPECT_TRUE(sound_plan({}, std::nullopt, -10, 5).graph.empty());
}

TEST(Sound, HolesInTheMusic) {
  const auto levels = [](double seconds, std::vector<std::pair<double, double>> quiet) {
    std::vector<double> v(static_cast<std::size_t>(seconds / 0.025), -18.0);
    for (auto [from, to] : quiet)
      for (auto i = static_cast<std::size_t>(std::lround(from / 0.025));
           i < static_cast<std::size_t>(std::lround(to / 0.025)); ++i)
        v[i] = -120;
    return v;
  };
  EXPECT_TRUE(near_silent_holes(levels(60, {{0.5, 1.2}, {20, 20.35}, {58.5, 60}})).empty());
  EXPECT_EQ(near_silent_holes(levels(60, {{10.0, 10.5}})), (std::vector<std::string>{"10.0–10.5 s"}));
  // Median -10: the threshold is -40, so -42 is quiet.
  std::vector<double> loud(2400, -10.0);
  for (std::size_t i = 400; i < 440; ++i) loud[i] = -42;
  EXPECT_EQ(near_silent_holes(loud).size(), 1u);
  const std::vector<double> read = levels_from_text(
      "frame:0 pts:0\nlavfi.astats.Overall.RMS_level=-inf\r\nlavfi.astats.Overall.RMS_level=-20.5\nshort=1\n");
  EXPECT_EQ(read, (std::vector<double>{-120, -20.5}));
}

TEST(Sound, LoudnessSecondPass) {
  const std::string measured = R"([Parsed_loudnorm_0 @ 0x1]
{
	"input_i" : "-23.10",
	"input_tp" : "-5.20",
	"input_lra" : "3.40",
	"input_thresh" : "-33.50",
	"output_i" : "-17.00",
	"target_offset" : "0.10"
})";
  EXPECT_EQ(loudness_filter(measured),
            "loudnorm=I=-17:TP=-1.5:LRA=11:measured_I=-23.10:measured_TP=-5.20:measured_LRA=3.40:"
            "measured_thresh=-33.50:offset=0.10:linear=true,aresample=48000");
  EXPECT_EQ(loudness_filter(R"({"input_i" : "-inf", "input_tp" : "-inf", "input_lra" : "0.00", )"
                            R"("input_thresh" : "-inf", "target_offset" : "inf"})"),
            "loudnorm=I=-17:TP=-1.5:LRA=11,aresample=48000");
  EXPECT_EQ(loudness_filter("no json"), "loudnorm=I=-17:TP=-1.5:LRA=11,aresample=48000");
}

}  // namespace
}  // namespace qm::film
