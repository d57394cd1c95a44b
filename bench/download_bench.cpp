// A 1 GB download over loopback: the resumable downloader against the curl
// program, both fetching the same file from the same local server in the same
// run. Throughput is the bytes/s column. The downloader also flushes the file
// to disk before it renames it into place; curl does not, so each curl run is
// followed by the same flush to compare like with like.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "core-lib/integrations/downloader.h"
#include "base/log.h"
#include "base/testing/http_test_server.h"
#include "platform/child_process.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kSize = 1ull << 30;

struct Setup {
  qm::testing::TempDir dir;
  fs::path source = dir / "source.bin";
  std::unique_ptr<qm::testing::HttpTestServer> server;

  Setup() {
    {
      std::ofstream out(source, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 2654435761u) >> 13);
      for (std::uint64_t written = 0; written < kSize; written += block.size()) out.write(block.data(), block.size());
    }
    server = std::make_unique<qm::testing::HttpTestServer>([this](const qm::testing::TestRequest&) {
      return qm::testing::Reply::head(200, {{"Content-Length", std::to_string(kSize)}}).file(source, 0, kSize);
    });
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY);
  ::fsync(fd);
  ::close(fd);
}

void BM_Downloader(benchmark::State& state) {
  Setup& s = setup();
  qm::log::set_max_level(qm::log::Level::error);
  qm::integrations::Downloader d = qm::integrations::new_downloader();
  const fs::path dest = s.dir / "ours.bin";
  for (auto _ : state) {
    auto done = qm::integrations::download(d, s.server->url("/model.bin"), dest, {});
    if (!done) state.SkipWithError(done.error().display().c_str());
    state.PauseTiming();
    fs::remove(dest);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// The transfer alone: the HTTP client's body written to a file, not flushed,
// against curl's run without the flush.
void BM_HttpClientToFile(benchmark::State& state) {
  Setup& s = setup();
  qm::base::HttpClient client;
  const fs::path dest = s.dir / "client.bin";
  for (auto _ : state) {
    auto reply = client.send(qm::base::HttpRequest::get(s.server->url("/model.bin")));
    if (!reply) state.SkipWithError(reply.error().display().c_str());
    int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (;;) {
      auto piece = reply->next_piece();
      if (!piece || piece->kind != qm::base::BodyPiece::Kind::data) break;
      if (::write(fd, piece->data.data(), piece->data.size()) < 0) state.SkipWithError("write failed");
    }
    ::close(fd);
    state.PauseTiming();
    fs::remove(dest);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_CurlProgram(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  Setup& s = setup();
  const fs::path dest = s.dir / "curl.bin";
  qm::platform::SpawnOptions o;
  o.program = "curl";
  o.args = {"-s", "-f", "-o", dest.string(), s.server->url("/model.bin")};
  for (auto _ : state) {
    auto run = qm::platform::run_captured(o);
    if (!run || !run->status.success()) state.SkipWithError("curl failed");
    if (flush) sync_file(dest);
    state.PauseTiming();
    fs::remove(dest);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_Downloader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_HttpClientToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// Argument 1: flushed to disk like the downloader's file; 0: left to the page cache.
BENCHMARK(BM_CurlProgram)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
