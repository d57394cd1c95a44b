// Typed record reads: 200k records (strings, integers, floats, an
// enumeration, an optional nested record and an array) in one JSON array, read
// by the record codec from text, by a plain RapidJSON SAX handler that fills
// the same structs by hand, and by serde_json into derived Rust structs (the
// yardsticks, not product code). The serde_json peer is a program of its own
// (bench/serde_peer) that reads the same document from a file each time it
// is asked, and is left out where cargo could not build it. After the
// benchmarks, the codec and serde_json read in turn and the medians and
// their ratio are printed.
//   build/bench/record_read_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <rapidjson/reader.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "platform/testing/temp_dir.h"

extern char** environ;

namespace bench {

enum class Mode { idle, busy, away };

struct Place {
  std::string label;
  double weight = 0;
};

struct Entry {
  std::string name;
  std::string city;
  std::int64_t id = 0;
  std::uint32_t count = 0;
  double score = 0;
  double ratio = 0;
  Mode mode = Mode::idle;
  std::optional<Place> place;
  std::vector<std::int64_t> values;
};

}  // namespace bench

namespace qm::codec {
template <>
inline constexpr auto describe_enum<bench::Mode> = enumeration<bench::Mode>("Mode", word(bench::Mode::idle, "idle"),
                                                                            word(bench::Mode::busy, "busy"),
                                                                            word(bench::Mode::away, "away"));
template <>
inline constexpr auto describe<bench::Place> = record<bench::Place>("Place", field(&bench::Place::label, "label"),
                                                                    field(&bench::Place::weight, "weight"));
template <>
inline constexpr auto describe<bench::Entry> = record<bench::Entry>(
    "Entry", field(&bench::Entry::name, "name"), field(&bench::Entry::city, "city"), field(&bench::Entry::id, "id"),
    field(&bench::Entry::count, "count"), field(&bench::Entry::score, "score"), field(&bench::Entry::ratio, "ratio"),
    field(&bench::Entry::mode, "mode"), field(&bench::Entry::place, "place"), field(&bench::Entry::values, "values"));
}  // namespace qm::codec

namespace {

using bench::Entry;
using bench::Mode;

const std::string& document() {
  static const std::string text = [] {
    std::vector<Entry> entries;
    std::uint64_t state = 42;
    auto next = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return state >> 33;
    };
    for (int i = 0; i < 200'000; ++i) {
      Entry e;
      e.name = "entry number " + std::to_string(i);
      e.city = next() % 4 ? "Lisbon" : "S\xc3\xa3o Paulo, \"the big one\"";
      e.id = static_cast<std::int64_t>(next()) - (1ll << 30);
      e.count = static_cast<std::uint32_t>(next() % 100000);
      e.score = static_cast<double>(next() % 10'000'000) / 1000.0;
      e.ratio = 1.0 / static_cast<double>(1 + next() % 997);
      e.mode = static_cast<Mode>(next() % 3);
      if (next() % 2)
        e.place = bench::Place{"site " + std::to_string(next() % 1000), static_cast<double>(next() % 100) / 8};
      for (std::uint64_t k = next() % 6; k > 0; --k) e.values.push_back(static_cast<std::int64_t>(next() % 5000) - 100);
      entries.push_back(std::move(e));
    }
    return qm::codec::to_json_text(entries);
  }();
  return text;
}

// The hand-written peer: a SAX handler with one state per place in the
// record, strings copied into the struct, the enumeration matched by word.
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
 public:
  explicit Handler(std::vector<Entry>& out) : out_(out) {}

  bool StartArray() {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (key_ != Key::values) return false;
    in_values_ = true;
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    if (in_values_) {
      in_values_ = false;
      return true;
    }
    depth_ = 0;
    return true;
  }
  bool StartObject() {
    if (depth_ == 1) {
      out_.emplace_back();
      depth_ = 2;
      return true;
    }
    if (depth_ == 2 && key_ == Key::place) {
      out_.back().place.emplace();
      depth_ = 3;
      return true;
    }
    return false;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    std::string_view k(s, n);
    if (depth_ == 3) {
      key_ = k == "label" ? Key::label : k == "weight" ? Key::weight : Key::none;
    } else {
      key_ = k == "name"     ? Key::name
             : k == "city"   ? Key::city
             : k == "id"     ? Key::id
             : k == "count"  ? Key::count
             : k == "score"  ? Key::score
             : k == "ratio"  ? Key::ratio
             : k == "mode"   ? Key::mode
             : k == "place"  ? Key::place
             : k == "values" ? Key::values
                             : Key::none;
    }
    return key_ != Key::none;
  }
  bool String(const char* s, rapidjson::SizeType n, bool) {
    Entry& e = out_.back();
    std::string_view v(s, n);
    switch (key_) {
      case Key::name:
        e.name.assign(v);
        return true;
      case Key::city:
        e.city.assign(v);
        return true;
      case Key::label:
        e.place->label.assign(v);
        return true;
      case Key::mode:
        if (v == "idle")
          e.mode = Mode::idle;
        else if (v == "busy")
          e.mode = Mode::busy;
        else if (v == "away")
          e.mode = Mode::away;
        else
          return false;
        return true;
      default:
        return false;
    }
  }
  bool Null() {
    if (key_ != Key::place) return false;
    out_.back().place.reset();
    return true;
  }
  bool Int(int v) { return Int64(v); }
  bool Uint(unsigned v) { return Uint64(v); }
  bool Int64(std::int64_t v) {
    Entry& e = out_.back();
    if (in_values_) {
      e.values.push_back(v);
      return true;
    }
    switch (key_) {
      case Key::id:
        e.id = v;
        return true;
      case Key::score:
        e.score = static_cast<double>(v);
        return true;
      case Key::ratio:
        e.ratio = static_cast<double>(v);
        return true;
      case Key::weight:
        e.place->weight = static_cast<double>(v);
        return true;
      default:
        return false;
    }
  }
  bool Uint64(std::uint64_t v) {
    if (key_ == Key::count && !in_values_) {
      if (v > 0xffffffffu) return false;
      out_.back().count = static_cast<std::uint32_t>(v);
      return true;
    }
    if (v > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return Int64(static_cast<std::int64_t>(v));
  }
  bool Double(double v) {
    Entry& e = out_.back();
    switch (key_) {
      case Key::score:
        e.score = v;
        return true;
      case Key::ratio:
        e.ratio = v;
        return true;
      case Key::weight:
        e.place->weight = v;
        return true;
      default:
        return false;
    }
  }
  bool Default() { return false; }

 private:
  enum class Key { none, name, city, id, count, score, ratio, mode, place, values, label, weight };
  std::vector<Entry>& out_;
  int depth_ = 0;
  enum Key key_ = Key::none;
  bool in_values_ = false;
};

void BM_CodecRead(benchmark::State& state) {
  const std::string& text = document();
  // One untimed read first, so that the heap's growth is not timed (the
  // same for the peer).
  (void)qm::codec::read_from_text<std::vector<Entry>>(text);
  for (auto _ : state) {
    auto entries = qm::codec::read_from_text<std::vector<Entry>>(text);
    if (!entries || entries->size() != 200'000) state.SkipWithError("the codec refused the document");
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

template <unsigned Flags>
void BM_RapidSaxRead(benchmark::State& state) {
  const std::string& text = document();
  {
    std::vector<Entry> warm;
    Handler handler(warm);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    reader.Parse<Flags>(stream, handler);
  }
  for (auto _ : state) {
    std::vector<Entry> entries;
    Handler handler(entries);
    rapidjson::Reader reader;
    rapidjson::StringStream stream(text.c_str());
    if (reader.Parse<Flags>(stream, handler).IsError() || entries.size() != 200'000) {
      state.SkipWithError("the handler refused the document");
    }
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#ifdef QM_SERDE_PEER
// The serde_json program, started once on a file of the document: each line
// written to it is one read, answered with the read's nanoseconds and the
// number of records.
class SerdePeer {
 public:
  SerdePeer() {
    std::ofstream(dir_.path() / "records.json", std::ios::binary) << document();
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    std::string program = QM_SERDE_PEER, file = (dir_.path() / "records.json").string();
    char* argv[] = {program.data(), file.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[0]);
    ::close(from[1]);
    in_ = ::fdopen(to[1], "w");
    out_ = ::fdopen(from[0], "r");
  }
  ~SerdePeer() {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // One read's seconds, or a negative number when the peer failed.
  double read_once() {
    if (pid_ <= 0 || !in_ || !out_) return -1;
    std::fputc('\n', in_);
    std::fflush(in_);
    unsigned long long ns = 0, count = 0;
    if (std::fscanf(out_, "%llu %llu", &ns, &count) != 2 || count != 200'000) return -1;
    return static_cast<double>(ns) / 1e9;
  }

 private:
  qm::testing::TempDir dir_;
  pid_t pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

SerdePeer& serde_peer() {
  static SerdePeer peer;
  return peer;
}

void BM_SerdeJsonRead(benchmark::State& state) {
  (void)serde_peer().read_once();
  for (auto _ : state) {
    const double took = serde_peer().read_once();
    if (took < 0) {
      state.SkipWithError("the serde_json peer failed");
      break;
    }
    state.SetIterationTime(took);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_SerdeJsonRead)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_CodecRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidSaxRead<rapidjson::kParseDefaultFlags>)->Name("BM_RapidSaxRead")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidSaxRead<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>)
    ->Name("BM_RapidSaxReadStrict")
    ->Unit(benchmark::kMillisecond);

#ifdef QM_SERDE_PEER
// The codec and serde_json in turn, each read timed alone (the records are
// freed after the clock stops, on both sides): the medians and the ratio.
void compare_with_serde() {
  const std::string& text = document();
  constexpr int kRounds = 21;
  std::vector<double> ours, peer;
  for (int i = 0; i < kRounds; ++i) {
    const auto began = std::chrono::steady_clock::now();
    auto entries = qm::codec::read_from_text<std::vector<Entry>>(text);
    ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    if (!entries || entries->size() != 200'000) {
      std::printf("the codec refused the document\n");
      return;
    }
    const double took = serde_peer().read_once();
    if (took < 0) {
      std::printf("the serde_json peer failed\n");
      return;
    }
    peer.push_back(took);
  }
  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  const double o = ours[kRounds / 2] * 1e3, p = peer[kRounds / 2] * 1e3;
  std::printf("typed read of 200k records (%.1f MB): codec %.1f ms, serde_json %.1f ms, ratio %.2fx (target 1.0x)\n",
              static_cast<double>(text.size()) / 1e6, o, p, o / p);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QM_SERDE_PEER
  compare_with_serde();
#else
  std::printf("(cargo or Debian's serde crates were missing at build time: no serde_json peer)\n");
#endif
  return 0;
}
