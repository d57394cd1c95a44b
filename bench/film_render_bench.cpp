// A 20-shot, 60-second 1080x1920 film rendered end to end from generated
// stills and a clip: wall time beside the converter's own seconds, so the
// renderer's overhead shows (the "overhead" counter, as a fraction; the
// renderer's probes of its inputs count as overhead). A 6-shot 540x960 film
// shows the same ratio in a fraction of the time.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <chrono>

#include "codec/codec.h"
#include "core-lib/services/film_render/film_render_job.h"
#include "platform/child_process.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::testing::TempDir;

bool generate(std::vector<std::string> args) {
  qm::platform::SpawnOptions o;
  o.program = "/usr/bin/ffmpeg";
  o.args = {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  o.args.insert(o.args.end(), args.begin(), args.end());
  auto ran = qm::platform::run_captured(o, std::chrono::minutes(5));
  return ran && ran->status.success();
}

// state.range(0) shots (the last one the clip), 3 s each, in a frame of
// state.range(1) x state.range(2).
void BM_Film(benchmark::State& state) {
  const int stills = static_cast<int>(state.range(0)) - 1;
  const std::string frame = fmt::format(R"("width": {}, "height": {}, )", state.range(1), state.range(2));
  TempDir dir;
  const fs::path media = dir.path() / "Media/in";
  fs::create_directories(media);
  std::string shots;
  for (int i = 0; i < stills; ++i) {
    const std::string name = "still" + std::to_string(i) + ".jpg";
    if (!generate({"-f", "lavfi", "-i", "testsrc2=s=" + std::string(i % 2 ? "3024x4032" : "4032x3024"), "-frames:v",
                   "1", (media / name).string()})) {
      state.SkipWithError("could not generate the stills");
      return;
    }
    shots += R"({"file": "Media/in/)" + name + R"(", "seconds": 3, "caption": "shot )" + std::to_string(i) +
             R"( of the day", "transition": ")" + (i % 3 ? "cut" : "dissolve") + R"("},)";
  }
  if (!generate({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=4", "-f", "lavfi", "-i", "sine=d=4", "-c:v",
                 "libx264", "-c:a", "aac", (media / "clip.mp4").string()}) ||
      !generate({"-f", "lavfi", "-i", "sine=f=220:d=70", (media / "music.wav").string()})) {
    state.SkipWithError("could not generate the clip");
    return;
  }
  shots += R"({"clip": "Media/in/clip.mp4", "seconds": 3, "sound": true})";
  const std::string edl = "{" + frame +
                          R"("out": "Media/studios/bench/film.mp4", "music": "Media/in/music.wav", "shots": [)" +
                          shots + "]}";
  auto list = qm::codec::read_from_text<qm::models::Edl>(edl);
  if (!list) {
    state.SkipWithError(list.error().message().c_str());
    return;
  }
  double converter = 0, wall = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto report = qm::film::render_film_job({.vault_root = dir.path(), .read_roots = {}}, *list, "/usr/bin/ffmpeg", {});
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!report) {
      state.SkipWithError(report.error().message().c_str());
      return;
    }
    converter += report->ffmpeg_seconds;
    state.counters["film_seconds"] = report->seconds;
  }
  state.counters["wall_seconds"] = wall / double(state.iterations());
  state.counters["converter_seconds"] = converter / double(state.iterations());
  state.counters["overhead"] = (wall - converter) / wall;
}
BENCHMARK(BM_Film)
    ->ArgNames({"shots", "width", "height"})
    ->Args({20, 1080, 1920})
    ->Args({6, 540, 960})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
