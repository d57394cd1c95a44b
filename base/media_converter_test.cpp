#include "base/media_converter.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "base/testing/log_capture.h"
#include "platform/child_process.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_dir.h"

namespace qm::base {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A stand-in converter for the failure paths: a script that answers as told.
fs::path stub(const qm::testing::TempDir& dir, std::string_view name, std::string_view script) {
  fs::path p = dir.write(name, "#!/bin/sh\n" + std::string(script) + "\n");
  ::chmod(p.c_str(), 0755);
  return p;
}

TEST(MediaConverter, CreationTimeFromTheProbe) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"  Metadata:\n    creation_time   : 2023-05-01T10:20:30.000000Z\n", "2023-05-01T10:20:30.000000Z"},
      {"creation_time : 1999-12-31 23:59:59\ncreation_time : 2001-02-03T04:05:06Z\n", "2001-02-03T04:05:06Z"},
      {"creation_time : 1889-05-01T00:00:00Z\ncreation_time : 2100-01-01T00:00:00Z\n", std::nullopt},
      {"creation_time: 2020-01-01 10:00:00+02:00\r\n", "2020-01-01 10:00:00+02:00"},
      {"creation_time : 2022-07-08T09:10:11.000000Zjunk\n", std::nullopt},
      {"creation_time\ncreation_tim: 2020-01-01T00:00:00Z\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(creation_time_from_probe(c.text), c.want) << c.text;
}

TEST(MediaConverter, DurationFromTheProbe) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"Input #0\r\n  Duration: 00:01:23.45, start: 0.000000, bitrate: 128 kb/s\r\n", 83.45},
      {"  Duration: 01:00:00.00\n", 3600.0},
      {"  Duration: N/A, start: 0.000000\n  Duration: 00:00:05.00\n", std::nullopt},
      {"  Duration: 1:2\n", std::nullopt},
      {"  Duration: +1:-2:3e1\n", 3600.0 - 120.0 + 30.0},
      {"no duration here\n", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = duration_from_probe(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.want) << c.text;
    }
  }
  auto inf = duration_from_probe("Duration: INF:0:nan\n");
  ASSERT_TRUE(inf);
  EXPECT_TRUE(std::isnan(*inf));
}

TEST(MediaConverter, RealConverterMainPath) {
  auto ffmpeg = platform::find_on_search_path("ffmpeg");
  ASSERT_TRUE(ffmpeg) << "ffmpeg is installed by scripts/install-deps.sh";
  qm::testing::TempDir dir;
  const fs::path video = dir / "clip.mp4";
  platform::SpawnOptions make;
  make.program = *ffmpeg;
  make.args = {"-hide_banner",
               "-loglevel",
               "error",
               "-f",
               "lavfi",
               "-i",
               "testsrc=size=64x48:rate=10:duration=1",
               "-f",
               "lavfi",
               "-i",
               "sine=frequency=440:duration=1",
               "-shortest",
               "-metadata",
               "creation_time=2023-05-01T10:20:30Z",
               "-c:v",
               "mpeg4",
               "-c:a",
               "aac",
               video.string()};
  make.out = make.err = platform::Stdio::pipe;
  auto made = platform::run_captured(make, 60s);
  ASSERT_TRUE(made && made->status.success()) << (made ? made->err : made.error().display());

  testing::LogCapture log;
  auto wav = unique_converter_output(".wav");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->parent_path(), platform::user_temp_folder_path());
  EXPECT_TRUE(wav->filename().string().starts_with("ffmpeg-"));
  ASSERT_TRUE(extract_video_audio(video, *wav));
  std::string header = qm::testing::TempDir::read(*wav).substr(0, 44);
  fs::remove(*wav);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  std::uint16_t channels, bits;
  std::uint32_t rate;
  std::memcpy(&channels, header.data() + 22, 2);
  std::memcpy(&rate, header.data() + 24, 4);
  std::memcpy(&bits, header.data() + 34, 2);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 16000u);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(log.count("Extracted video audio: " + video.string() + " -> " + wav->string()), 1);

  const fs::path frame = dir / "first.jpg";
  ASSERT_TRUE(extract_video_frame(video, frame));
  EXPECT_EQ(qm::testing::TempDir::read(frame).substr(0, 2), "\xff\xd8");

  EXPECT_EQ(video_creation_time(video), "2023-05-01T10:20:30.000000Z");
  auto secs = media_duration_secs(video);
  ASSERT_TRUE(secs);
  EXPECT_NEAR(*secs, 1.0, 0.1);
  EXPECT_EQ(media_duration_secs(dir / "missing.mp4"), std::nullopt);
  EXPECT_LE(log.count("Using bundled ffmpeg from: "), 1);
}

TEST(MediaConverter, FailuresOfTheConverter) {
  qm::testing::TempDir dir;
  ConverterRun failing{stub(dir, "bad", "echo 'clip.mov: Invalid data found' >&2; exit 1")};
  auto r = extract_video_audio(dir / "clip.mov", dir / "out.wav", failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "ffmpeg audio extraction failed: clip.mov: Invalid data found\n");
  r = extract_video_frame(dir / "clip.mov", dir / "out.jpg", failing);
  EXPECT_EQ(r.error().display(), "ffmpeg frame extraction failed: clip.mov: Invalid data found\n");

  ConverterRun hanging{stub(dir, "hang", "exec sleep 30"), 1s};
  r = extract_video_frame(dir / "clip.mov", dir / "out.jpg", hanging);
  EXPECT_EQ(r.error().display(), "ffmpeg frame extraction timed out after 1 seconds");
  EXPECT_EQ(media_duration_secs(dir / "clip.mov", hanging), std::nullopt);

  ConverterRun absent{dir / "nowhere/ffmpeg"};
  r = extract_video_audio(dir / "clip.mov", dir / "out.wav", absent);
  EXPECT_EQ(r.error().display(), "Failed to run ffmpeg at " + (dir / "nowhere/ffmpeg").string() +
                                     ": No such file or directory (os error 2)");
  EXPECT_EQ(video_creation_time(dir / "clip.mov", absent), std::nullopt);

  // Arguments are passed as they are: no shell sees them.
  ConverterRun echo{stub(dir, "args", "for a in \"$@\"; do echo \"[$a]\" >&2; done; exit 1")};
  r = extract_video_audio(dir / "a b;$(x).mov", dir / "o.wav", echo);
  EXPECT_EQ(r.error().display(), "ffmpeg audio extraction failed: [-i]\n[" + (dir / "a b;$(x).mov").string() +
                                     "]\n[-ar]\n[16000]\n[-ac]\n[1]\n[-c:a]\n[pcm_s16le]\n[-y]\n[" +
                                     (dir / "o.wav").string() + "]\n");

  EXPECT_EQ(extract_video_audio(dir / "bad\xff.mov", dir / "o.wav", echo).error().display(), "Invalid video path");
  EXPECT_EQ(extract_video_audio(dir / "ok.mov", dir / "o\xff.wav", echo).error().display(), "Invalid output path");
  EXPECT_EQ(media_duration_secs(dir / "bad\xff.mov", echo), std::nullopt);
}

TEST(MediaConverter, LookupBesideTheExecutableThenOnThePath) {
  qm::testing::TempDir dir;
  const std::string exe_folder = platform::current_executable()->parent_path().string();
  {
    qm::testing::ScopedEnv env;
    env.set("PATH", dir.path().string());
    testing::LogCapture log;
    for (int i = 0; i < 2; ++i) {
      auto found = bundled_ffmpeg_path();
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().display(), "Bundled ffmpeg not found beside the executable in " + exe_folder);
    }
    EXPECT_EQ(log.count("Bundled ffmpeg not found beside the executable in " + exe_folder), 2);
    EXPECT_EQ(media_duration_secs(dir / "x.mp4"), std::nullopt);
  }
  {
    fs::path ffmpeg = stub(dir, "ffmpeg", "echo '  Duration: 00:00:02.50, start: 0' >&2");
    qm::testing::ScopedEnv env;
    env.set("PATH", dir.path().string());
    testing::LogCapture log;
    EXPECT_EQ(bundled_ffmpeg_path(), ffmpeg.string());
    EXPECT_EQ(media_duration_secs(dir / "x.mp4"), 2.5);
    EXPECT_LE(log.count("Using bundled ffmpeg from: " + ffmpeg.string()), 1);
  }
}

}  // namespace
}  // namespace qm::base
