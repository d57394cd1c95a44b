#include "stand-ins/vudu/recognizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>
#include <pocketsphinx.h>

#include "codec/codec.h"
#include "base/bounded_read.h"
#include "platform/child_process.h"

namespace qm::vudu {
namespace fs = std::filesystem;

struct ModelManifest {
  std::string hmm;
  std::string lm;
  std::string dict;
};

}  // namespace qm::vudu

template <>
inline constexpr auto qm::codec::describe<qm::vudu::ModelManifest> = qm::codec::record<qm::vudu::ModelManifest>(
    "ModelManifest", field(&qm::vudu::ModelManifest::hmm, "hmm"), field(&qm::vudu::ModelManifest::lm, "lm"),
    field(&qm::vudu::ModelManifest::dict, "dict"));

namespace qm::vudu {
namespace {

constexpr std::size_t kFrame = kSampleRate / 100;  // 10 ms

}  // namespace

std::vector<Span> speech_spans(std::span<const std::int16_t> samples) {
  const std::size_t frames = samples.size() / kFrame;
  std::vector<double> energy(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (std::size_t i = 0; i < kFrame; ++i) {
      const double s = samples[f * kFrame + i];
      sum += s * s;
    }
    energy[f] = std::sqrt(sum / kFrame);
  }
  std::vector<double> sorted = energy;
  std::ranges::sort(sorted);
  const double quiet = sorted.empty() ? 0 : sorted[sorted.size() / 10];
  const double loud = sorted.empty() ? 0 : sorted[sorted.size() * 95 / 100];
  const double threshold = std::max(120.0, quiet + 0.12 * (loud - quiet));

  constexpr std::size_t kBridge = 30, kPad = 10, kMinSpeech = 8, kMaxFrames = 3000;
  std::vector<Span> spans;
  std::size_t f = 0;
  while (f < frames) {
    if (energy[f] < threshold) {
      ++f;
      continue;
    }
    std::size_t begin = f, end = f + 1, quiet_run = 0;
    for (f = f + 1; f < frames && quiet_run < kBridge && f - begin < kMaxFrames; ++f) {
      if (energy[f] >= threshold) {
        end = f + 1;
        quiet_run = 0;
      } else {
        ++quiet_run;
      }
    }
    if (end - begin >= kMinSpeech) {
      const std::size_t from = begin > kPad ? begin - kPad : 0;
      const std::size_t to = std::min(frames, end + kPad);
      spans.push_back({from * kFrame, to == frames ? samples.size() : to * kFrame});
    }
    f = end;
  }
  // Padding may overlap a neighbour: each stretch starts where the last ended.
  for (std::size_t i = 1; i < spans.size(); ++i) spans[i].begin = std::max(spans[i].begin, spans[i - 1].end);
  return spans;
}

Result<std::vector<std::int16_t>> decode_audio(const fs::path& file) {
  const char* configured = std::getenv("VUDU_FFMPEG_PATH");
  platform::SpawnOptions ffmpeg;
  ffmpeg.program = configured && *configured ? configured : "ffmpeg";
  ffmpeg.args = {"-nostdin", "-v",  "error", "-i",  file.string(), "-vn",   "-f",
                 "s16le",    "-ac", "1",     "-ar", "16000",       "pipe:1"};
  ffmpeg.out = ffmpeg.err = platform::Stdio::pipe;
  auto run = platform::run_captured(ffmpeg);
  if (!run) return fail(fmt::format("cannot run {}: {}", ffmpeg.program.string(), run.error().display()));
  if (!run->status.success()) {
    std::string errors = run->err.substr(0, 4096);
    while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
    return fail(fmt::format("cannot decode the audio: {}", errors.empty() ? "the media converter failed" : errors));
  }
  std::vector<std::int16_t> samples(run->out.size() / 2);
  std::memcpy(samples.data(), run->out.data(), samples.size() * 2);
  return samples;
}

struct Recognizer::Decoder {
  ps_decoder_t* ps = nullptr;
  ~Decoder() {
    if (ps) ps_free(ps);
  }
};

Recognizer::Recognizer(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
Recognizer::~Recognizer() = default;

Result<std::unique_ptr<Recognizer>> Recognizer::load(const fs::path& manifest_path) {
  auto text = base::read_bounded(manifest_path, base::FileKind::data);
  if (!text) return std::unexpected(text.error());
  auto manifest = codec::read_from_text<ModelManifest>(*text);
  if (!manifest)
    return fail(fmt::format("bad model manifest {}: {}", manifest_path.string(), manifest.error().display()));
  const fs::path base = manifest_path.parent_path();
  auto resolve = [&](const std::string& p) { return (fs::path(p).is_absolute() ? fs::path(p) : base / p).string(); };
  const std::string hmm = resolve(manifest->hmm), lm = resolve(manifest->lm), dict = resolve(manifest->dict);
  for (const std::string& p : {hmm, lm, dict}) {
    std::error_code ec;
    if (!fs::exists(p, ec)) return fail(fmt::format("model file not found: {}", p));
  }
  // The recogniser's own chatter goes nowhere: the daemon keeps only the
  // first 8 KiB of our error output and looks there for our own lines.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (config == nullptr) return fail("the recogniser refused its settings");
  auto decoder = std::make_unique<Decoder>();
  decoder->ps = ps_init(config);
  cmd_ln_free_r(config);
  if (decoder->ps == nullptr)
    return fail(fmt::format("the recogniser could not load the model of {}", manifest_path.string()));
  return std::unique_ptr<Recognizer>(new Recognizer(std::move(decoder)));
}

std::string Recognizer::recognise(std::span<const std::int16_t> samples) {
  ps_decoder_t* ps = decoder_->ps;
  if (ps_start_utt(ps) < 0) return {};
  ps_process_raw(ps, samples.data(), samples.size(), FALSE, TRUE);
  ps_end_utt(ps);
  int32 score = 0;
  const char* hyp = ps_get_hyp(ps, &score);
  return hyp ? std::string(hyp) : std::string();
}

}  // namespace qm::vudu
