#include "decisions/lwf_draw/map_view.h"

#include "decisions/lwf_draw/graph_nodes.h"
#include "decisions/lwf_draw/lifelines.h"
#include "decisions/lwf_draw/map_graph.h"
#include "decisions/lwf_draw/network.h"
#include "decisions/maps/drawing_inputs.h"
#include "decisions/maps/map_state.h"

namespace qm::decisions::lwf_draw {

RadarOpts radar_opts(const ViewOpts& opts) {
  RadarOpts r;
  r.kind = opts.kind;
  r.logo = opts.logo;
  r.who_pays = opts.who_pays;
  r.inner_open = opts.inner_open;
  if (opts.selection) r.selection = parse_selection(*opts.selection);
  return r;
}

std::optional<std::string> draw_map_view(const maps::VaultFileSet& files, std::string_view slug, std::string_view view,
                                         std::string_view today, const maps::MapVocabulary& vocabulary,
                                         std::string_view locale, const ViewOpts& opts) {
  const maps::MapProfile& profile =
      vocabulary.edition_word == "quillmoor" ? maps::life_profile() : maps::growth_profile();
  // The rings carry the names the person reads, in their language.
  const auto state = maps::read_map_as_of(profile, files, slug, today, 14, vocabulary.ring_names);
  if (!state) return std::nullopt;
  if (view == "map") return draw_radar(*state, radar_opts(opts), vocabulary, radar_texts(locale_chain(locale)));
  if (view != "network" && view != "lifelines") return std::nullopt;
  const auto graph = map_graph_between(profile, files, slug, window_start(today), today);
  if (!graph) return std::nullopt;
  maps::GraphTexts texts = maps::graph_texts(vocabulary, locale_chain(locale));
  texts.locale = locale;
  std::optional<std::set<std::string>> focus;
  if (opts.focus_party) focus = focus_neighbourhood(node_index(*graph), *opts.focus_party);
  if (view == "lifelines") {
    LifelinesOpts lines = lifelines_opts(*state);
    lines.show_people = opts.show_people;
    lines.focus = focus;
    lines.focus_party = opts.focus_party;
    lines.expanded = std::set<std::string>(opts.expanded.begin(), opts.expanded.end());
    lines.as_of = std::string(today);
    return draw_lifelines(*graph, lines, texts);
  }
  const maps::NetworkViewInput input = maps::network_view_input(*state);
  NetworkOpts net;
  net.sectors = input.sectors;
  net.team_members = input.team_owners;
  net.unseen = input.not_counted;
  net.show_people = opts.show_people;
  net.show_archived = opts.show_archived;
  net.focus = focus;
  net.as_of = std::string(today);
  net.logo = opts.logo;
  return draw_network(*graph, net, texts);
}

}  // namespace qm::decisions::lwf_draw
