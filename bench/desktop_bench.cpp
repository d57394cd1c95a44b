// The desktop dispatcher's costs: one call of an "at once" command through
// the loopback shell as the page makes it (a new connection, the token's
// cookie, the JSON reply), and the reading of a recording of 5 MiB sent as
// a `bytes` argument; the inbox over 10,000 open cards, read once and then
// from what was kept.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/runtime/async.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/inbox/question_inbox.h"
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
    const ArgValue* bytes = args ? args->find_by_name("bytes") : nullptr;
    if (bytes == nullptr || bytes->bytes.size() != size) state.SkipWithError("the argument did not read");
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.json.size()));
}
BENCHMARK(BM_FiveMebibyteBytesArgument)->Unit(benchmark::kMillisecond);

// The inbox's answer at 10,000 open cards in one questions folder: each
// call lists the folder and reads only the cards that changed.
void BM_InboxAtTenThousandOpenCards(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path vault = fs::temp_directory_path() / ("qm-inbox-bench-" + std::to_string(::getpid()));
  const fs::path questions = vault / "Notes/questions";
  fs::create_directories(questions);
  for (int i = 0; i < 10000; ++i) {
    std::ofstream(questions / ("card-" + std::to_string(i) + ".md"))
        << "---\nslug: card-" << i << "\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: 2026-12-01T10:00:00Z\n"
        << "question: Is payment " << i << " to the landlord rent?\n---\n\nIt came from the shared account.\n";
  }
  const InboxInput input{vault, questions, "", "2026-12", std::nullopt, {}};
  for (auto _ : state) benchmark::DoNotOptimize(inbox_view(input));
  std::error_code ec;
  fs::remove_all(vault, ec);
}
BENCHMARK(BM_InboxAtTenThousandOpenCards)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
