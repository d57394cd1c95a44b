// Films rendered end to end with the real converter, from media generated
// into a temporary vault.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "codec/codec.h"
#include "core-lib/services/film_render/converter_probes.h"
#include "core-lib/services/film_render/film_files.h"
#include "core-lib/services/film_render/film_render_job.h"
#include "core-lib/services/film_render/film_text.h"
#include "core-lib/services/film_render/shot_planning.h"
#include "base/text.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/testing/temp_dir.h"

namespace qm::film {
namespace {

namespace fs = std::filesystem;

const fs::path kConverter = "/usr/bin/ffmpeg";

std::string run(std::vector<std::string> args) {
  platform::SpawnOptions o;
  o.program = kConverter;
  o.args = {"-hide_banner", "-nostdin", "-y"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.out = platform::Stdio::pipe;
  o.err = platform::Stdio::pipe;
  auto ran = platform::run_captured(o, std::chrono::minutes(5));
  if (!ran) return "";
  return base::lossy_utf8(ran->err);
}

void make(std::vector<std::string> args) {
  const std::string err = run(args);
  ASSERT_TRUE(fs::exists(args.back())) << err;
}

class FilmRender : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kConverter)) GTEST_SKIP() << "no converter";
    fs::create_directories(vault() / "Media/in");
  }
  fs::path vault() const { return dir_ / "vault"; }
  fs::path in(std::string_view name) const { return vault() / "Media/in" / name; }
  FilmPlaces places() const { return {.vault_root = vault(), .read_roots = {}}; }
  models::Edl edl(std::string_view json) {
    auto read = codec::read_from_text<models::Edl>(json);
    EXPECT_TRUE(read) << read.error().message();
    return read ? *read : models::Edl{};
  }
  std::vector<fs::path> work_folders() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vault() / ".tmp", ec)) found.push_back(e.path());
    return found;
  }
  qm::testing::TempDir dir_;
};

double integrated_loudness(const fs::path& film) {
  const std::string err = run({"-i", film.string(), "-af", "ebur128", "-f", "null", "-"});
  static const std::regex kIntegrated(R"(I:\s+(-?[0-9.]+) LUFS)");
  double last = 0;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), kIntegrated); it != std::sregex_iterator(); ++it)
    last = std::stod((*it)[1].str());
  return last;
}

TEST_F(FilmRender, AFullFilmPlaysAtItsLengthAndLoudness) {
  make({"-f", "lavfi", "-i", "testsrc2=s=640x480", "-frames:v", "1", in("still.png").string()});
  make({"-f", "lavfi", "-i", "testsrc2=s=1200x300", "-frames:v", "1", in("wide.jpg").string()});
  // A 10-bit HDR clip with sound, and a clip without any.
  make({"-f",
        "lavfi",
        "-i",
        "testsrc2=s=480x270:r=30:d=3",
        "-f",
        "lavfi",
        "-i",
        "sine=f=330:d=3",
        "-pix_fmt",
        "yuv420p10le",
        "-c:v",
        "ffv1",
        "-color_primaries",
        "bt2020",
        "-color_trc",
        "smpte2084",
        "-colorspace",
        "bt2020nc",
        "-c:a",
        "pcm_s16le",
        in("hdr.mkv").string()});
  make({"-f", "lavfi", "-i", "testsrc2=s=270x480:r=30:d=2", "-c:v", "ffv1", in("mute.mkv").string()});
  make({"-f", "lavfi", "-i", "sine=f=220:d=20", "-c:a", "pcm_s16le", in("music.wav").string()});
  const models::Edl list = edl(R"({
    "out": "Media/studios/memories/test/c1.mp4", "width": 320, "height": 568, "fps": 30, "style": "Calm",
    "music": "Media/in/music.wav", "end_line": "for the ones who stayed",
    "shots": [
      {"file": "Media/in/still.png", "seconds": 2, "caption": "Ünïcødé, Ελληνικά, Русский", "tag": "Sat 10:00"},
      {"file": "Media/in/wide.jpg", "seconds": 1.5, "motion": "pan-left", "transition": "dissolve"},
      {"clip": "Media/in/hdr.mkv", "seconds": 2, "sound": true, "from": 0.5},
      {"clip": "Media/in/mute.mkv", "seconds": 1, "sound": true},
      {"card": {"title": "Later"}, "seconds": 1.5, "background": "F4EFE6"},
      {"photo": "A", "file": "Media/in/still.png"}
    ]})");
  auto report = render_film_job(places(), list, kConverter, {});
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->master, "Media/studios/memories/test/c1.mp4");
  EXPECT_EQ(report->chat, "Media/studios/memories/test/c1-chat.mp4");
  EXPECT_EQ(report->poster, "Media/studios/memories/test/c1.jpg");
  EXPECT_EQ(report->shots_rendered, 5u);
  EXPECT_EQ(report->shots_skipped, 1u);
  EXPECT_EQ(report->encoder, "libx264");
  EXPECT_GT(report->master_bytes, 0u);
  EXPECT_GT(report->chat_bytes, 0u);
  EXPECT_GT(report->poster_bytes, 0u);
  // 60 + 45 + 60 + 30 + 45 frames; the dissolve overlaps, it adds nothing.
  EXPECT_NEAR(report->seconds, 8.0, 1.0 / 30 + 0.03);
  const std::vector<std::string> expected_warnings = {
      "style `Calm` is not calm or cut; rendered calm",
      "shot 6: needs exactly one of photo, file, clip or card; skipped",
      "shot 4: the clip has no sound to keep",
  };
  for (const std::string& w : expected_warnings)
    EXPECT_NE(std::ranges::find(report->warnings, w), report->warnings.end()) << w;
  EXPECT_NEAR(integrated_loudness(vault() / report->master), -17.0, 1.0);
  EXPECT_TRUE(work_folders().empty());
  const std::string probe = run({"-i", (vault() / report->chat).string()});
  EXPECT_NE(probe.find("320x568"), std::string::npos) << probe;
}

TEST_F(FilmRender, HostileCaptionsAreDrawnAsWritten) {
  RenderContext ctx;
  ctx.converter = kConverter;
  ctx.width = 320;
  ctx.height = 180;
  ASSERT_TRUE(choose_fonts(ctx));
  const std::vector<std::string> captions = {
      "it's 5:30 [a];[b] %{pts} %{eif:1:d}",
      "\"quoted\" 'single' \\n \\",
      "a,b;c=d:e'f\\",
      "C:\\path\\to\\",
  };
  for (const std::string& caption : captions) {
    // The caption through the film's quoting, and the same text read from a
    // file by drawtext, must give the same picture.
    const fs::path text_file = dir_.write("caption.txt", caption);
    const std::string base = "color=c=black:s=320x180:d=1,format=yuv420p";
    const std::string quoted = drawtext_filter(caption, ctx.regular_font, 20, "80", "white", std::nullopt, "1");
    const std::string from_file = fmt::format(
        ",drawtext=fontfile={}:textfile={}:expansion=none:fontsize=20:fontcolor=white:x='(w-text_w)/2':"
        "y='80':shadowcolor=black@0.55:shadowx=2:shadowy=2:alpha='1'",
        quote_filter_value(ctx.regular_font.string()), quote_filter_value(text_file.string()));
    const fs::path graph_a = dir_.write("a.txt", base + quoted);
    const fs::path graph_b = dir_.write("b.txt", base + from_file);
    const auto md5 = [&](const fs::path& graph) {
      const fs::path out = dir_ / "frame.md5";
      run({"-filter_complex_script", graph.string(), "-frames:v", "1", "-f", "md5", out.string()});
      return qm::testing::TempDir::read(out);
    };
    const std::string a = md5(graph_a);
    EXPECT_TRUE(a.starts_with("MD5=")) << caption;
    EXPECT_EQ(a, md5(graph_b)) << caption;
  }
}

TEST_F(FilmRender, RefusalsAndFailuresTellWhatHappened) {
  make({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", in("still.png").string()});
  struct Case {
    std::string edl;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"out": "a.mp4", "width": 1081, "shots": [{"card": {}}]})",
       "width and height must be even numbers from 64 to 4096 (got 1081x1920)"},
      {R"({"out": "a.mp4", "height": 5000, "shots": [{"card": {}}]})",
       "width and height must be even numbers from 64 to 4096 (got 1080x5000)"},
      {R"({"out": "a.mp4", "fps": 0, "shots": [{"card": {}}]})", "fps must be 1 to 60 (got 0)"},
      {R"({"out": "a.mp4", "shots": []})", "the edit list has no shots"},
      {R"({"out": "  ", "shots": [{"card": {}}]})",
       "`out` is empty: name the master's path, e.g. Media/studios/memories/<brief>/c1.mp4"},
      {R"({"out": "../a.mp4", "shots": [{"card": {}}]})", "`../a.mp4` climbs out of the vault"},
      {R"({"out": "/tmp/elsewhere.mp4", "shots": [{"card": {}}]})", "`/tmp/elsewhere.mp4` lies outside the vault"},
      {R"({"out": "a.mov", "shots": [{"card": {}}]})", "`out` must be an .mp4 file (got a.mov)"},
      {R"({"out": "a.mp4", "width": 320, "height": 240, "shots": [{"file": "nope.png"}, {"clip": "x/y.mov"},
           {"photo": "a b"}, {"card": {}, "background": "#12345"}]})",
       "no usable shot in the edit list (shot 1: nope.png does not exist; skipped; shot 2: x/y.mov does not exist; "
       "skipped; shot 3: photo a b could not be read (no photo library); skipped; shot 4: background `#12345` is not "
       "#rrggbb; skipped)"},
  };
  for (const Case& c : cases) {
    auto report = render_film_job(places(), edl(c.edl), kConverter, {});
    ASSERT_FALSE(report) << c.edl;
    EXPECT_TRUE(report.error().message().starts_with(c.error)) << report.error().message();
  }
  // Only the last failed render keeps its work files, and says where.
  const auto folders = work_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "media"));

  auto missing = render_film_job(places(), edl(R"({"out": "a.mp4", "shots": [{"card": {}}]})"), "/no/ffmpeg", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("could not run ffmpeg (/no/ffmpeg): "))
      << missing.error().message();
}

TEST_F(FilmRender, MusicWithAHoleIsRefused) {
  make({"-f", "lavfi", "-i", "sine=f=220:d=4", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=mono:d=1", "-f", "lavfi", "-i",
        "sine=f=220:d=5", "-filter_complex", "[0:a][1:a][2:a]concat=n=3:v=0:a=1", in("broken.wav").string()});
  auto report = render_film_job(
      places(),
      edl(R"({"out": "f.mp4", "width": 160, "height": 284, "music": "Media/in/broken.wav", "shots": [{"card": {}}]})"),
      kConverter, {});
  ASSERT_FALSE(report);
  EXPECT_TRUE(report.error().message().starts_with("the music Media/in/broken.wav has a near-silent hole at 4.0–5.0 s"))
      << report.error().message();
}

TEST_F(FilmRender, HeaderSizesAgreeWithTheConverter) {
  make({"-f", "lavfi", "-i", "testsrc2=s=642x480", "-frames:v", "1", in("a.jpg").string()});
  make({"-f", "lavfi", "-i", "testsrc2=s=480x642", "-frames:v", "1", in("b.png").string()});
  for (const char* name : {"a.jpg", "b.png"}) {
    auto bytes = platform::read_file(in(name));
    ASSERT_TRUE(bytes);
    auto probe = probe_media(kConverter, in(name));
    ASSERT_TRUE(probe);
    EXPECT_EQ(picture_size_from_header(*bytes), (PictureSize{probe->width, probe->height})) << name;
  }
}

TEST_F(FilmRender, PlanningMeasuresStillsAndTimesShots) {
  make({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", in("still.png").string()});
  make({"-f", "lavfi", "-i", "testsrc2=s=320x240", "-frames:v", "1", in("still.webp").string()});
  const models::Edl list = edl(R"({"out": "f.mp4", "shots": [
      {"file": "Media/in/still.png", "seconds": 0.2, "caption": "one two three four five six seven eight nine ten eleven twelve"},
      {"file": "Media/in/still.webp", "seconds": 75, "focus": [1.4, -0.2], "motion": "zoom"},
      {"card": {"title": "T"}, "seconds": 0.7, "transition": "dissolve"},
      {"card": {"title": "T"}, "seconds": 0.8, "transition": "dissolve"},
      {"card": {"title": "T"}, "seconds": 0.8, "transition": "dissolve"}]})");
  RenderContext ctx;
  ctx.places = places();
  ctx.converter = kConverter;
  ctx.work = dir_ / "work";
  ctx.edl = &list;
  auto shots = plan_shots(ctx);
  ASSERT_TRUE(shots) << shots.error().message();
  ASSERT_EQ(shots->size(), 5u);
  EXPECT_EQ((*shots)[0].frames, 15u);
  EXPECT_EQ((*shots)[1].frames, 1800u);
  EXPECT_EQ((*shots)[1].upright_width, 320u);
  EXPECT_TRUE((*shots)[1].file.filename().string().starts_with("decoded-"));
  EXPECT_EQ((*shots)[1].focus, (std::array<double, 2>{1, 0}));
  EXPECT_FALSE((*shots)[2].dissolve);
  EXPECT_FALSE((*shots)[3].dissolve);  // 21 frames before it
  EXPECT_TRUE((*shots)[4].dissolve);
  EXPECT_EQ(ctx.warnings, (std::vector<std::string>{
                              "shot 1: 0.2 s is too short; shown for 0.5 s",
                              "shot 1: the caption has 12 words and needs 4.1 s on screen; the shot is 0.5 s",
                              "shot 2: 75 s is long for one shot; shown for 60 s",
                              "shot 2: motion `zoom` is not push, pull, pan-left, pan-right or none; pushed",
                              "shot 3: the card has 1 word and needs 0.8 s on screen; the shot is 0.7 s",
                              "shot 3: too short for a 0.7 s dissolve; cut instead",
                              "shot 4: too short for a 0.7 s dissolve; cut instead",
                          }));
}

}  // namespace
}  // namespace qm::film
