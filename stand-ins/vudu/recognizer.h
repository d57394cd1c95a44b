// Offline English speech recognition with pocketsphinx: a model named by a
// small manifest, audio decoded by the media converter, speech found by its
// energy and recognised one stretch at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/error.h"

namespace qm::vudu {

inline constexpr int kSampleRate = 16000;

// A stretch of speech, in samples from the start of the audio.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The stretches of speech in 16 kHz mono audio: 10 ms frames louder than the
// quiet of the recording, gaps under 0.3 s bridged, each padded by 0.1 s and
// cut at 30 s so progress keeps coming on long recordings.
std::vector<Span> speech_spans(std::span<const std::int16_t> samples);

// The audio of `file` as 16 kHz mono signed 16-bit samples, decoded by
// ffmpeg (VUDU_FFMPEG_PATH, else ffmpeg on the search path).
Result<std::vector<std::int16_t>> decode_audio(const std::filesystem::path& file);

class Recognizer {
 public:
  // Loads the model that the manifest names: a JSON object with "hmm",
  // "lm" and "dict", paths relative to the manifest's folder.
  static Result<std::unique_ptr<Recognizer>> load(const std::filesystem::path& manifest);
  ~Recognizer();
  Recognizer(const Recognizer&) = delete;
  Recognizer& operator=(const Recognizer&) = delete;

  // The words heard in one stretch of speech, separated by blanks.
  std::string recognise(std::span<const std::int16_t> samples);

 private:
  struct Decoder;
  explicit Recognizer(std::unique_ptr<Decoder> decoder);
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace qm::vudu
