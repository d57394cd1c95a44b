// The desktop dispatcher's costs: one call of an "at once" command through
// the loopback shell as the page makes it (a new connection, the token's
// cookie, the JSON reply), and the reading of a recording of 5 MiB sent as
// a `bytes` argument; the inbox over 10,000 open cards, warm (from what was
// kept) and cold; the life home over an index of 100,000 notes (aim:
// under 500 ms), for all time and for one year.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "codec/codec.h"
#include "core-lib/daemon/http/loopback_client.h"
#include "core-lib/runtime/async.h"
#include "core-lib/services/registry_index/registry_index.h"
#include "desktop-app/daemon_link/index_reader.h"
#include "desktop-app/dispatch/dispatcher.h"
#include "desktop-app/inbox/question_inbox.h"
#include "desktop-app/life/life_home.h"
#include "desktop-app/shell/loopback_shell.h"
#include "desktop-app/testing/chosen_vault.h"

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
  // The shell listens on a loopback address of its own, not 127.0.0.1.
  const qm::http::ClientRequest request{"POST",
                                        "/invoke/inbox_more_label",
                                        {{"Host", (*shell)->address() + ":" + std::to_string((*shell)->port())},
                                         {"X-Fennick-Token", (*shell)->token()},
                                         {"Content-Type", "application/json"}},
                                        R"({"hidden":12})",
                                        (*shell)->address()};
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
  const NamedBody* row = find_row("submit_clip");
  for (auto _ : state) {
    auto args = read_args(row->name, row->args, body);
    const ArgValue* bytes = args ? args->find_by_name("bytes") : nullptr;
    if (bytes == nullptr || bytes->bytes.size() != size) state.SkipWithError("the argument did not read");
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.json.size()));
}
BENCHMARK(BM_FiveMebibyteBytesArgument)->Unit(benchmark::kMillisecond);

// The inbox command at 10,000 and 50,000 open cards in one questions
// folder, its reply's text as the dispatcher sends it. Warm: the cards are
// as they were at the last call. Cold: nothing kept, every card read and
// parsed. One changed: a round rewrote one card since the last call (aim:
// under 100 ms at 10,000 cards, under 300 ms at 50,000). Following: asked,
// as the screen asks, for what changed since the reply before.
void BM_InboxOverOpenCards(benchmark::State& state) {
  namespace fs = std::filesystem;
  const bool warm = state.range(0) != 0;
  const bool one_changed = state.range(1) != 0;
  const int count = static_cast<int>(state.range(2));
  const bool following = state.range(3) != 0;
  const fs::path vault = fs::temp_directory_path() / ("qm-inbox-bench-" + std::to_string(::getpid()));
  const fs::path questions = vault / "Notes/questions";
  fs::create_directories(questions);
  for (int i = 0; i < count; ++i) {
    std::ofstream(questions / ("card-" + std::to_string(i) + ".md"))
        << "---\nentity_type: question\nslug: card-" << i
        << "\nstatus: open\nkind: judgment\nasked_by: agent\nasked_at: 2026-12-01T10:00:00Z\n"
        << "question: Is payment " << i << " to the landlord rent?\n---\n\nIt came from the shared account.\n";
  }
  InboxInput input{vault, questions, "", "2026-12", std::nullopt, {}, std::nullopt};
  if (following) input.since = "";
  // The version a reply names, for the next call to follow.
  const auto version_of = [](const std::string& reply) {
    const std::string key = R"("version":")";
    const std::size_t at = reply.rfind(key);
    return at == std::string::npos ? std::string() : reply.substr(at + key.size(), reply.size() - at - key.size() - 2);
  };
  auto tables = std::make_unique<StateTables>();
  if (warm) {
    const std::string first = inbox_reply(*tables, input);
    if (following) input.since = version_of(first);
  }
  int round = 0;
  for (auto _ : state) {
    if (!warm || one_changed) {
      state.PauseTiming();
      if (!warm) tables = std::make_unique<StateTables>();
      if (one_changed) {
        std::ofstream(questions / "card-0.md") << "---\nentity_type: question\nslug: card-0\nstatus: open\nkind: "
                                                  "judgment\nasked_by: agent\nasked_at: 2026-12-01T10:00:00Z\n"
                                               << "question: Is payment " << ++round << " to the landlord rent?\n---\n";
      }
      state.ResumeTiming();
    }
    const std::string reply = inbox_reply(*tables, input);
    // A fast reply that lost cards measures nothing.
    if (reply.rfind(R"("count":)" + std::to_string(count) + ",") == std::string::npos)
      state.SkipWithError("the reply does not hold every card");
    if (following && warm) input.since = version_of(reply);
    benchmark::DoNotOptimize(reply);
  }
  std::error_code ec;
  fs::remove_all(vault, ec);
}
BENCHMARK(BM_InboxOverOpenCards)
    ->ArgNames({"warm", "one_changed", "cards", "following"})
    ->Args({1, 0, 10000, 0})
    ->Args({1, 1, 10000, 0})
    ->Args({1, 1, 10000, 1})
    ->Args({0, 0, 10000, 0})
    ->Args({1, 0, 50000, 0})
    ->Args({1, 1, 50000, 0})
    ->Args({1, 1, 50000, 1})
    ->Args({0, 0, 50000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The life home of a vault whose index holds 100,000 notes over ten years,
// chosen as the open vault as the window chooses it.
void BM_LifeHomeAtHundredThousandNotes(benchmark::State& state) {
  fakes::ChosenVault vault;
  {
    auto index = qm::index::open_registry_index_at(vault.root() / "Registry", registry_index_path(vault.root()));
    if (!index) {
      state.SkipWithError(index.error().display().c_str());
      return;
    }
    auto db = (*index)->lock();
    (void)db->execute("BEGIN");
    (void)db->execute(
        "INSERT INTO registry_items (file_path, item_type, captured_at, status, identity_id) "
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999) "
        "SELECT 'Registry/me/item-' || i || '.md', "
        "CASE i % 10 WHEN 0 THEN 'voice_memo' WHEN 1 THEN 'video' WHEN 2 THEN 'time_entry' ELSE 'photo' END, "
        "1420070400 + i * 3153, CASE i % 7 WHEN 0 THEN 'pending' ELSE 'done' END, 'me' FROM n");
    (void)db->execute("COMMIT");
  }
  // The index's upkeep at the next opening, as the daemon's start gives it.
  (void)qm::index::open_registry_index_at(vault.root() / "Registry", registry_index_path(vault.root()));
  const std::optional<std::int32_t> year = state.range(0) ? std::optional<std::int32_t>(2020) : std::nullopt;
  for (auto _ : state) {
    // The reply as its row writes it.
    auto home = life_home_reply(year, 1735689600);
    if (!home)
      state.SkipWithError(home.error().display().c_str());
    else
      benchmark::DoNotOptimize(qm::codec::to_json_text(*home));
  }
}
BENCHMARK(BM_LifeHomeAtHundredThousandNotes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
