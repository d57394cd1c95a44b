// The desktop dispatcher's costs: one call of an "at once" command through
// the loopback shell as the page makes it (a new connection, the token's
// cookie, the JSON reply), and the reading of a recording of 5 MiB sent as
// a `bytes` argument.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/shell/loopback_shell.h"

namespace {

using namespace qm::desktop;

void BM_AtOnceRoundTripThroughLoopbackShell(benchmark::State& state) {
  qm::runtime::Runtime rt(2);
  daemon::Owned owned;
  pty::Session session;
  tray::Shown shown;
  Dispatcher* dispatcher = nullptr;
  auto shell = LoopbackShell::start([&](Call& call) { return dispatcher->dispatch(call); }, {});
  if (!shell) {
    state.SkipWithError("the shell did not start");
    return;
  }
  AppContext app{**shell, rt, owned, session, shown, "Tallyfern"};
  Dispatcher d(app);
  dispatcher = &d;
  const qm::http::ClientRequest request{
      "POST",
      "/invoke/inbox_more_label",
      {{"Host", "127.0.0.1:" + std::to_string((*shell)->port())},
       {"Cookie", std::string(kTokenCookie) + "=" + (*shell)->token()},
       {"Content-Type", "application/json"}},
      R"({"hidden":12})"};
  for (auto _ : state) {
    auto reply = qm::http::loopback_request((*shell)->port(), request, std::chrono::seconds(5));
    if (!reply || reply->status != 200) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_AtOnceRoundTripThroughLoopbackShell)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FiveMebibyteBytesArgument(benchmark::State& state) {
  const std::size_t size = 5u * 1024u * 1024u;
  CallBody body;
  body.json = R"({"mime":"audio/webm","bytes":[)";
  for (std::size_t i = 0; i < size; ++i) {
    if (i != 0) body.json += ',';
    body.json += std::to_string(i % 256);
  }
  body.json += "]}";
  const CommandSpec* spec = find_command("submit_clip");
  for (auto _ : state) {
    auto args = read_args(*spec, body);
    if (!args || args->bytes("bytes").size() != size) state.SkipWithError("the argument did not read");
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.json.size()));
}
BENCHMARK(BM_FiveMebibyteBytesArgument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
