// The pure parts of file transcription: the progress message of a stream,
// the texts of the stream's messages and the recording's file extension. The
// routes themselves are tested served, in routes/file_transcription_routes_test.
#include "core-lib/daemon/transcription/file_transcription.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "codec/codec.h"
#include "core-lib/daemon/transcription/recorded_transcription.h"
#include "core-lib/integrations/transcription/transcription_stats.h"
#include "core/models/asset_bodies.h"

namespace qm::daemon {
namespace {

namespace tx = integrations::transcription;

TEST(StreamProgressMessage, FractionFromTheDurationOrTheEngine) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    float own;
    double largest;
    std::optional<double> duration;
    double progress;
  } cases[] = {
      {0.0f, 5.0, 10.0, 0.5},    // a segment: the share of the duration
      {0.75f, 5.0, 10.0, 0.75},  // a progress report: at least the engine's own
      {0.0f, 30.0, 10.0, 1.0},   // never past the end
      {0.25f, 5.0, std::nullopt, 0.25},
      {0.0f, 5.0, std::nullopt, 0.0},  // unknown duration: segments report 0
      {0.5f, 5.0, 0.0, 0.5},           // a zero duration counts as unknown
      {0.5f, nan, 10.0, 0.5},          // a NaN fraction: the engine's own
  };
  for (const Case& c : cases) {
    tx::TranscriptionProgress p;
    p.progress = c.own;
    p.partial_text = " so far";
    p.segments = 3;
    const auto m = stream_progress_message(p, c.largest, c.duration);
    EXPECT_DOUBLE_EQ(m.progress, c.progress) << c.own << " " << c.largest;
    EXPECT_EQ(m.completed_segments, 3u);
    EXPECT_EQ(m.text, " so far");
    EXPECT_EQ(m.duration_secs, c.duration);
  }
}

TEST(StreamMessages, KeysInByteOrderAndNonFiniteAsNull) {
  auto text = [](models::FileStreamMessage m) { return json::to_text(codec::to_json_value(m)); };
  EXPECT_EQ(text(models::StreamQueued{}), R"({"type":"queued"})");
  EXPECT_EQ(text(models::StreamDone{"hi"}), R"({"text":"hi","type":"done"})");
  EXPECT_EQ(text(models::StreamError{"file not found"}), R"({"error":"file not found","type":"error"})");
  models::StreamProgress p{2, std::nullopt, std::numeric_limits<double>::infinity(), " a b", 1.5};
  EXPECT_EQ(
      text(p),
      R"({"completed_segments":2,"duration_secs":null,"progress":null,"text":" a b","transcribed_secs":1.5,"type":"progress"})");
  EXPECT_EQ(http::job_stream_message(codec::to_json_value(models::FileStreamMessage{models::StreamDone{"x"}})),
            "event: done\ndata: {\"text\":\"x\",\"type\":\"done\"}\n\n");
}

TEST(RecordExtension, CleanedToLettersAndDigits) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"m4a", "m4a"},         {".WAV", "wav"}, {"..Ogg", "ogg"}, {"../../etc/x", "etcx"},
      {"a\\b:c", "abc"},      {"/", "m4a"},    {"", "m4a"},      {std::string_view("w\0av", 4), "wav"},
      {"\xc3\xa9mp3", "mp3"},
  };
  for (const auto& [asked, filed] : cases) EXPECT_EQ(services::clean_recording_extension(asked), filed) << asked;
}

}  // namespace
}  // namespace qm::daemon
