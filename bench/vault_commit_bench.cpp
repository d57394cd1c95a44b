// commit_all over a vault of 50k notes with 10 of them changed, and the
// status read a quiet tick of the sync worker makes.
#include <benchmark/benchmark.h>

#include "core-lib/services/vault_repo/vault_repo.h"
#include "platform/testing/temp_dir.h"

namespace {

using qm::testing::TempDir;
namespace vr = qm::vault_repo;

struct Vault {
  TempDir dir;
  std::unique_ptr<vr::VaultRepo> repo;
  int round = 0;
  Vault() {
    for (int i = 0; i < 50000; ++i) {
      dir.write("Registry/me/photos/" + std::to_string(i / 1000) + "/n" + std::to_string(i) + ".md",
                "---\nstatus: done\n---\nnote " + std::to_string(i) + "\n");
    }
    repo = std::move(*vr::open_vault_repo(dir.path()));
    (void)vr::commit_all(*repo, "initial");
  }
};

void BM_CommitTenChangedOf50k(benchmark::State& state) {
  static Vault vault;
  for (auto _ : state) {
    state.PauseTiming();
    ++vault.round;
    for (int i = 0; i < 10; ++i) {
      vault.dir.write("Registry/me/photos/3/n" + std::to_string(3000 + i) + ".md",
                      "---\nstatus: done\n---\nround " + std::to_string(vault.round) + "\n");
    }
    state.ResumeTiming();
    auto id = vr::commit_all(*vault.repo, "vault-sync: 10 file(s) — 10 in Registry");
    if (!id || !*id) state.SkipWithError("nothing committed");
  }
}
BENCHMARK(BM_CommitTenChangedOf50k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QuietStatusOf50k(benchmark::State& state) {
  static Vault vault;
  for (auto _ : state) benchmark::DoNotOptimize(vr::operation_in_progress(*vault.repo));
}
BENCHMARK(BM_QuietStatusOf50k)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
