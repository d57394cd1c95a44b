// The map drawings of a synthetic growth map with 200 parties and 100 assets
// (20 places with 4 pieces each, 20 loose assets), read and checked once:
// the radar from the map's state, the network and the lifelines from its
// graph, and the graph itself.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "decisions/lwf_draw/graph_nodes.h"
#include "decisions/lwf_draw/lifelines.h"
#include "decisions/lwf_draw/map_graph.h"
#include "decisions/lwf_draw/network.h"
#include "decisions/lwf_draw/radar.h"
#include "decisions/maps/drawing_inputs.h"
#include "decisions/maps/map_state.h"

namespace {

using namespace qm::decisions;

const char* const kSectors[] = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};
const char* const kEvents[] = {"visited", "signed_up", "asked", "paid", "onboarded", "repeat_use", "referred"};

maps::VaultFileSet big_map() {
  maps::VaultFileSet f;
  const std::string root = "Notes/lurewell/maps/big/";
  f[root + "map.md"] =
      "---\nrecord: map\nname: A big map\nteam: [ann, sam]\nmarket_estimate: 120000\n---\n"
      "## Sources\n\n- organic: analytics: stats \u2014 rings 0-4\n";
  for (int i = 0; i < 100; ++i) {
    const bool place = i < 20;
    const bool piece = i >= 20 && i < 100 - 20;
    std::string text = fmt::format("---\nrecord: asset\nname: Asset number {}\nkind: {}\ntype: {}\nsector: {}\n", i,
                                   place   ? "place"
                                   : piece ? "piece"
                                           : "asset",
                                   place ? "site" : "post", kSectors[(piece ? (i - 20) / 4 : i) % 6]);
    if (piece) text += fmt::format("part_of: a{}\n", (i - 20) / 4);
    text += fmt::format("---\n## Log\n\n- 2025-0{}-1{} \u00b7 published \u00b7 out \u2014 source: said: me\n",
                        1 + i % 3, i % 10);
    if (place) text += "## Links\n\n- product \u00b7 40 followed \u00b7 2025-01-01..2025-02-01 \u2014 source: crm: x\n";
    f[fmt::format("{}assets/a{}.md", root, i)] = text;
  }
  for (int i = 0; i < 200; ++i) {
    std::string text =
        fmt::format("---\nrecord: party\nwho: p{}\nkind: customer\nsector: {}\nowner: {}\n---\n## Log\n\n", i,
                    kSectors[i % 6], i % 2 ? "ann" : "sam");
    for (int k = 0; k <= i % 7; ++k) {
      text += fmt::format("- 2025-0{}-{:02} \u00b7 {} \u00b7 step \u00b7 via a{} \u2014 source: said: me\n", 1 + k % 3,
                          1 + (i + k) % 28, kEvents[k], (i + k) % 100);
    }
    f[fmt::format("{}parties/p{}.md", root, i)] = text;
    f[fmt::format("Notes/lurewell/who/p{}.md", i)] =
        fmt::format("---\nrecord: who\ntype: person\nname: Person {} Surname\n---\n", i);
  }
  return f;
}

struct Fixture {
  maps::VaultFileSet files = big_map();
  maps::MapScreen screen = *maps::read_growth_map_as_of(files, "big", "2025-03-31", 14);
  lwf_draw::MapGraph graph =
      *lwf_draw::map_graph_between(maps::growth_profile(), files, "big", "2024-07-01", "2025-03-31");
  maps::MapVocabulary words = *maps::map_vocabulary(qm::base::Edition::Lurewell);
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

void BM_Radar(benchmark::State& state) {
  const Fixture& f = fixture();
  lwf_draw::RadarOpts opts;
  opts.who_pays = true;
  for (auto _ : state) benchmark::DoNotOptimize(lwf_draw::draw_radar(f.screen, opts, f.words, {}));
}
BENCHMARK(BM_Radar)->Unit(benchmark::kMillisecond);

void BM_Network(benchmark::State& state) {
  const Fixture& f = fixture();
  const maps::NetworkViewInput input = maps::network_view_input(f.screen);
  lwf_draw::NetworkOpts opts;
  opts.sectors = input.sectors;
  opts.team_members = input.team_owners;
  opts.unseen = input.not_counted;
  opts.show_people = true;
  const maps::GraphTexts texts = maps::graph_texts(f.words);
  for (auto _ : state) benchmark::DoNotOptimize(lwf_draw::draw_network(f.graph, opts, texts));
  state.counters["nodes"] = static_cast<double>(f.graph.nodes.size());
  state.counters["edges"] = static_cast<double>(f.graph.edges.size());
}
BENCHMARK(BM_Network)->Unit(benchmark::kMillisecond);

void BM_Lifelines(benchmark::State& state) {
  const Fixture& f = fixture();
  lwf_draw::LifelinesOpts opts = lwf_draw::lifelines_opts(f.screen);
  opts.show_people = true;
  const maps::GraphTexts texts = maps::graph_texts(f.words);
  for (auto _ : state) benchmark::DoNotOptimize(lwf_draw::draw_lifelines(f.graph, opts, texts));
}
BENCHMARK(BM_Lifelines)->Unit(benchmark::kMillisecond);

void BM_Graph(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto folder = maps::read_growth_map(f.files, "big");
  const maps::MapRecords records = maps::check_growth_map(*folder);
  for (auto _ : state) benchmark::DoNotOptimize(lwf_draw::build_map_graph(records, "2024-07-01", "2025-03-31"));
}
BENCHMARK(BM_Graph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
