// Reading a growth map as of a day, from its vault texts to the screen: a
// who file with thousands of connection lines, and maps of 2.5k to 20k
// parties with half as many connections (20k parties and 10k connections
// at the top). Reading time must grow in step with the size; the
// complexity lines at the end say so.
//
// Run by hand: build/bench/map_read_bench
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "decisions/maps/map_state.h"

namespace {

namespace maps = qm::decisions::maps;

constexpr std::string_view kMapFolder = "Notes/lurewell/maps/shop/";
constexpr std::string_view kWhoFolder = "Notes/lurewell/who/";
constexpr std::string_view kDay = "2025-06-30";

std::string day_of(std::int64_t n) { return fmt::format("2025-{:02}-{:02}", 1 + n % 6, 1 + n % 28); }

std::string connection_line(std::int64_t n) {
  const std::string member = fmt::format("member-{}", n % 40);
  if (n % 3 == 0) {
    return fmt::format("- {} · club · 2nd via p{} · since {} — source: said: m{}\n", member, n % 97, day_of(n), n);
  }
  if (n % 3 == 1) return fmt::format("- {} · work · 1st · since {} — source: mail: m{}\n", member, day_of(n), n);
  return fmt::format("- {} · school · 1st — source: said: m{}\n", member, n);
}

std::string party_text(std::int64_t n) {
  return fmt::format(
      "---\nrecord: party\nwho: p{0}\nkind: customer\nsector: organic\nidentity: ours\nowner: member-{1}\n---\n"
      "## Log\n- {2} · visited · site — source: said: x\n- {3} · replied · mail — source: said: x\n",
      n, n % 40, day_of(n), day_of(n + 3));
}

// `parties` parties, each with its who file; every hundredth is an
// organisation with ten people of its own among the others; `connections`
// connection lines spread over the who files; an opportunity for every
// hundred parties.
maps::VaultFileSet map_files(std::int64_t parties, std::int64_t connections) {
  maps::VaultFileSet files;
  files[std::string(kMapFolder) + "map.md"] = "---\nrecord: map\nname: Shop\n---\n";
  std::vector<std::string> lines(static_cast<size_t>(parties));
  for (std::int64_t c = 0; c < connections; ++c) lines[static_cast<size_t>(c % parties)] += connection_line(c);
  for (std::int64_t n = 0; n < parties; ++n) {
    const bool organisation = n % 100 == 0;
    std::string who =
        fmt::format("---\nrecord: who\ntype: {}\nname: P {}\n", organisation ? "organisation" : "person", n);
    if (!organisation && n % 100 <= 10) who += fmt::format("organisation: p{}\n", n - n % 100);
    who += "---\n## Connections\n" + lines[static_cast<size_t>(n)];
    files[fmt::format("{}p{}.md", kWhoFolder, n)] = std::move(who);
    files[fmt::format("{}parties/p{}.md", kMapFolder, n)] = party_text(n);
  }
  for (std::int64_t o = 0; o < parties / 100; ++o) {
    files[fmt::format("{}opportunities/o{}.md", kMapFolder, o)] = fmt::format(
        "---\nrecord: opportunity\ntitle: Deal {0}\nkind: deal\nparties: [p{1}, p{2}]\nsector: organic\nstatus: open\n"
        "next_step: call\ndue: 2025-07-01\n---\n## Log\n- 2025-05-01 · asked_demo · demo — source: said: x\n",
        o, o * 100 + 1, o * 100 + 2);
  }
  return files;
}

void read_map(benchmark::State& state, const maps::VaultFileSet& files, std::int64_t size) {
  for (auto _ : state) {
    auto screen = maps::read_growth_map_as_of(files, "shop", kDay, 30);
    if (!screen) {
      state.SkipWithError("map not read");
      return;
    }
    benchmark::DoNotOptimize(screen);
  }
  state.SetComplexityN(size);
}

// One party whose who file holds `n` connection lines: all of them are paths
// in to it, sorted by degree, date and member.
void BM_WhoFileConnections(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  maps::VaultFileSet files;
  files[std::string(kMapFolder) + "map.md"] = "---\nrecord: map\nname: Shop\n---\n";
  files[std::string(kMapFolder) + "parties/big.md"] =
      "---\nrecord: party\nwho: big\nkind: customer\nsector: organic\nidentity: ours\n---\n";
  std::string who = "---\nrecord: who\ntype: organisation\nname: Big\n---\n## Connections\n";
  for (std::int64_t c = 0; c < n; ++c) who += connection_line(c);
  files[std::string(kWhoFolder) + "big.md"] = std::move(who);
  read_map(state, files, n);
  state.counters["connections"] = static_cast<double>(n);
}

// Many parties, half as many connections.
void BM_MapParties(benchmark::State& state) {
  const std::int64_t parties = state.range(0);
  const maps::VaultFileSet files = map_files(parties, parties / 2);
  read_map(state, files, parties);
  state.counters["parties"] = static_cast<double>(parties);
}

BENCHMARK(BM_WhoFileConnections)
    ->Arg(1'000)
    ->Arg(2'000)
    ->Arg(4'000)
    ->Arg(8'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_MapParties)
    ->Arg(2'500)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
