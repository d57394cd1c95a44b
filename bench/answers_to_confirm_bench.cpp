// The answers waiting for the person's confirmation, asked for over the
// person's channel on every change the daemon announces, at 50,000 open
// cards: with no answer held (the usual case), and with three held. The
// first call of a process reads every card; a steady call reads only the
// cards that changed since. Beside it, the channel request as the window
// sends it and the configuration load it starts with. Aim: a steady call
// under 100 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "codec/json_reader.h"
#include "core-lib/daemon/persons_channel.h"
#include "core-lib/services/config/config_service.h"
#include "core-lib/services/persons_answer.h"
#include "core/models/config_record.h"
#include "platform/files.h"
#include "platform/folder_times.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCards = 50'000;
constexpr int kHeld = 3;

// One vault of `kCards` open cards under Registry/alice/questions, of which
// the first `held` are answered without the person's receipt and held for
// their confirmation.
struct Vault {
  fs::path root;
  fs::path questions() const { return root / "Registry/alice/questions"; }
};

Vault make_vault(const fs::path& root, int held) {
  Vault v{root};
  fs::create_directories(v.questions());
  for (int i = 0; i < kCards; ++i) {
    const std::string slug = "q-" + std::to_string(i);
    const std::string state = i < held ? "status: answered\nanswered_by: user\nanswered_at: 2026-05-01T09:00:00Z\n"
                                         "answer: \"yes\"\n"
                                       : "status: open\n";
    std::ofstream(v.questions() / (slug + ".md"))
        << "---\nentity_type: question\nslug: " << slug << "\nquestion: \"Which account pays for the "
        << "subscription renewed this month?\"\n"
        << state << "asked_at: 2026-04-30T08:00:00Z\nasked_by: dreamer:weekly\nurgency: low\n---\n\n# Question\n\n"
        << "Which account pays for the subscription renewed this month?\n";
  }
  for (int i = 0; i < held; ++i) {
    const fs::path card = v.questions() / ("q-" + std::to_string(i) + ".md");
    qm::services::hold_unreceipted_answer(root, card, qm::platform::read_file(card).value());
  }
  return v;
}

struct World {
  qm::testing::TempDir dir;
  Vault none;
  Vault three;
};

World& world() {
  static World* w = [] {
    auto* made = new World;
    ::setenv("XDG_CONFIG_HOME", (made->dir.path() / "xdg").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (made->dir.path() / "data").c_str(), 1);
    ::unsetenv("QM_CONFIG_DIR");
    made->none = make_vault(made->dir.path() / "none", 0);
    made->three = make_vault(made->dir.path() / "three", kHeld);
    qm::models::AppConfig config;
    config.quillmoor_path = made->three.root.string();
    config.active_identity_id = "alice";
    qm::config::invalidate_config_cache();
    if (!qm::config::save_config_and_refresh_cache(config)) std::abort();
    return made;
  }();
  return *w;
}

// The first call of the process over a vault, timed once and printed.
void first_call(const Vault& v, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  const auto found = qm::services::answers_to_confirm(v.root, v.questions());
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::fprintf(stderr, "first call, %s: %.1f ms, %zu found\n", what, took.count(), found.size());
}

void BM_NoneHeld(benchmark::State& state) {
  const Vault& v = world().none;
  static bool once = (first_call(v, "none held"), true);
  (void)once;
  for (auto _ : state) benchmark::DoNotOptimize(qm::services::answers_to_confirm(v.root, v.questions()));
}
BENCHMARK(BM_NoneHeld)->Unit(benchmark::kMillisecond);

void BM_ThreeHeld(benchmark::State& state) {
  const Vault& v = world().three;
  static bool once = (first_call(v, "three held"), true);
  (void)once;
  std::size_t found = 0;
  for (auto _ : state) found = qm::services::answers_to_confirm(v.root, v.questions()).size();
  if (found != kHeld) state.SkipWithError("the held answers were not all found");
}
BENCHMARK(BM_ThreeHeld)->Unit(benchmark::kMillisecond);

// The floor of a call that goes by the cards' stamps: the folder listed and
// every card looked at.
void BM_ListingAndStamps(benchmark::State& state) {
  const Vault& v = world().three;
  for (auto _ : state) {
    auto folder = qm::platform::OpenFolder::open(v.questions());
    qm::platform::FolderListing listing(v.questions());
    std::string_view name;
    qm::platform::EntryKind kind;
    std::size_t regular = 0;
    while (listing.next(name, kind)) {
      const auto looked = folder->look(name.data());
      regular += looked && *looked && (*looked)->regular;
    }
    benchmark::DoNotOptimize(regular);
  }
}
BENCHMARK(BM_ListingAndStamps)->Unit(benchmark::kMillisecond);

void BM_ListingAlone(benchmark::State& state) {
  const Vault& v = world().three;
  for (auto _ : state) {
    qm::platform::FolderListing listing(v.questions());
    std::string_view name;
    qm::platform::EntryKind kind;
    std::size_t names = 0;
    while (listing.next(name, kind)) ++names;
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_ListingAlone)->Unit(benchmark::kMillisecond);

// The whole request the window sends, over the vault with three held.
void BM_ChannelRequest(benchmark::State& state) {
  world();
  const qm::json::Value request = qm::json::parse(R"({"request":"answers_to_confirm"})").value();
  std::size_t found = 0;
  for (auto _ : state) found = qm::daemon::answer_persons_request(request).find("cards")->as_array().size();
  if (found != kHeld) state.SkipWithError("the held answers were not all found");
}
BENCHMARK(BM_ChannelRequest)->Unit(benchmark::kMillisecond);

void BM_LoadConfig(benchmark::State& state) {
  world();
  for (auto _ : state) benchmark::DoNotOptimize(qm::config::load_config());
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
