#include "decisions/maps/map_vocabulary.h"

#include "decisions/language.h"
#include "decisions/maps/map_records.h"

namespace qm::decisions::maps {

namespace {

std::vector<std::string> profile_ring_names(const MapProfile& profile) {
  std::vector<std::string> out;
  for (const RingSpec& ring : profile.rings) out.push_back(ring.name);
  return out;
}

MapVocabulary quillmoor() {
  MapVocabulary v;
  v.edition_word = "quillmoor";
  v.ring_word = {"ring", "rings"};
  v.map_word = {"map", "maps"};
  v.party_word = {"person", "people"};
  v.ring_names = profile_ring_names(life_profile());
  v.ring_hints = std::vector<std::string>{"in your photos now and then", "at work, nearby, or in a month you wrote",
                                          "a friend", "close to you, or in many of your months", "family"};
  v.sectors = {{"family", "Family"},
               {"friends", "Friends"},
               {"work", "Work"},
               {"neighbourhood", "Neighbourhood"},
               {"elsewhere", "Elsewhere"}};
  v.sector_hints = {{"family", "The people you grew up with and made"},
                    {"friends", "The people you chose"},
                    {"work", "The people you work with"},
                    {"neighbourhood", "The people where you live"},
                    {"elsewhere", "Everyone else"}};
  v.role_names = {{"family", "Family"},
                  {"friend", "Friend"},
                  {"colleague", "Colleague"},
                  {"neighbour", "Neighbour"},
                  {"other", "Other"}};
  v.roles = {{"family", "Family"},
             {"friend", "Friends"},
             {"colleague", "Colleagues"},
             {"neighbour", "Neighbours"},
             {"other", "Others"}};
  v.views = {{"map", "People"},
             {"stages", "Closeness"},
             {"network", "Connections"},
             {"lifelines", "Timeline"},
             {"board", "Notes"}};
  v.ask_placeholder = "Tell it who someone is, or ask about the people in your life\u2026";
  v.count_unknown = "Nobody from your archive is on the map yet.";
  v.count_one = "{n} person in your life";
  v.count_many = "{n} people in your life";
  v.first_seen_label = "First seen";
  return v;
}

// What Lurewell and Tallyfern share: the growth map's keys.
MapVocabulary growth_base() {
  MapVocabulary v;
  v.map_word = {"map", "maps"};
  v.party_word = {"person or organisation", "people and organisations"};
  v.at_least_prefix = "At least ";
  return v;
}

MapVocabulary lurewell() {
  MapVocabulary v = growth_base();
  v.edition_word = "lurewell";
  v.ring_word = {"ring", "rings"};
  v.ring_names = profile_ring_names(growth_profile());
  v.sectors = {{"organic", "Organic"},     {"audience", "Audience"},           {"team", "Team"},
               {"referrals", "Referrals"}, {"partner_sales", "Partner sales"}, {"paid", "Paid"}};
  v.sector_hints = {{"organic", "People find you"},
                    {"audience", "Your list and followers"},
                    {"team", "Everyone\u2019s own relationships"},
                    {"referrals", "Customers bring friends"},
                    {"partner_sales", "Companies sell you, for a cut"},
                    {"paid", "You buy reach"}};
  v.role_names = {{"customer", "Customer"}, {"partner", "Partner"}, {"investor", "Investor"},
                  {"tester", "Tester"},     {"press", "Press"},     {"other", "Other"}};
  v.roles = {{"customer", "Customers"}, {"partner", "Partners"}, {"investor", "Investors"},
             {"tester", "Testers"},     {"press", "Press"},      {"other", "Others"}};
  v.views = {{"map", "Radar"},
             {"stages", "Stages"},
             {"network", "Paths"},
             {"lifelines", "Timeline"},
             {"board", "Commitments"}};
  v.ask_placeholder = "Ask anything about {name}, or tell it what to build next\u2026";
  v.paying_label = "Who pays";
  v.inner_rings_link = "Open the inner rings";
  v.inner_band_label = "USING IT \u00b7 5\u20138";
  v.outer_ring_label = "UNAWARE \u00b7 TAM";
  v.market_unknown_label = "THE MARKET: UNKNOWN \u00b7 TELL IT WHO YOUR MARKET IS";
  v.count_unknown = "How many people use {name} is not known yet.";
  v.count_one = "{n} person uses {name}";
  v.count_many = "{n} people use {name}";
  v.none_paying_suffix = "; none of them pay yet.";
  v.some_paying_suffix = "; {paying} of them pay";
  v.first_seen_label = "Sign-ups";
  return v;
}

MapVocabulary tallyfern() {
  MapVocabulary v = growth_base();
  v.edition_word = "tallyfern";
  v.ring_word = {"stage", "stages"};
  v.ring_names = {"Not in touch", "Contacted",   "In conversation", "Considering",   "Committed",
                  "Started",      "Coming back", "Delivered",       "Recommends you"};
  v.ring_hints = std::vector<std::string>{"not in touch yet",
                                          "written, called or met once",
                                          "replying, a meeting held",
                                          "a proposal, a pilot, a price discussed",
                                          "signed, agreed, a start date set",
                                          "the work has begun",
                                          "a second deal, a renewal",
                                          "delivered, the result seen",
                                          "introduces you, sends others"};
  v.sectors = {{"organic", "Came to you"},     {"audience", "Your audience"},         {"team", "Your team"},
               {"referrals", "Introductions"}, {"partner_sales", "Through partners"}, {"paid", "Paid"}};
  v.sector_hints = {{"organic", "They found you and got in touch"},
                    {"audience", "People who follow you"},
                    {"team", "Everyone\u2019s own relationships"},
                    {"referrals", "Clients and contacts introduce you"},
                    {"partner_sales", "Companies bring you deals, for a cut"},
                    {"paid", "Events, ads and sponsorships you pay for"}};
  v.role_names = {{"customer", "Client"}, {"partner", "Partner"}, {"investor", "Investor"},
                  {"tester", "Pilot"},    {"press", "Press"},     {"other", "Other"}};
  v.roles = {{"customer", "Clients"}, {"partner", "Partners"}, {"investor", "Investors"},
             {"tester", "Pilots"},    {"press", "Press"},      {"other", "Others"}};
  v.views = {{"map", "Map"},
             {"stages", "Pipeline"},
             {"network", "Connections"},
             {"lifelines", "Timeline"},
             {"board", "Promises"}};
  v.ask_placeholder = "Ask anything about {name}, or tell it what to do next\u2026";
  v.paying_label = "Who has paid";
  v.inner_rings_link = "Open the inner stages";
  v.inner_band_label = "WORKING WITH YOU \u00b7 5\u20138";
  v.outer_ring_label = "NOT IN TOUCH";
  v.market_unknown_label = "THE MARKET: UNKNOWN \u00b7 TELL IT WHO YOU SELL TO";
  v.count_unknown = "How many clients work with {name} is not known yet.";
  v.count_one = "{n} client works with {name}";
  v.count_many = "{n} clients work with {name}";
  v.none_paying_suffix = "; none of them have paid yet.";
  v.some_paying_suffix = "; {paying} of them have paid";
  v.first_seen_label = "New contacts";
  v.meetings_first = true;
  return v;
}

// The table's text of `<edition>_<field>`, else the built-in one.
struct Localizer {
  const std::string prefix;
  const TextLocale& locale;
  void text(std::string& field, std::string_view name) const {
    if (auto t = lookup_text("map", prefix + std::string(name), locale)) field = std::string(*t);
  }
  void list(std::vector<std::string>& fields, std::string_view name) const {
    for (std::size_t i = 0; i < fields.size(); ++i) text(fields[i], std::string(name) + "_" + std::to_string(i));
  }
  void keyed(KeyedList& fields, std::string_view name) const {
    for (auto& [key, label] : fields) text(label, std::string(name) + "_" + key);
  }
};

}  // namespace

std::optional<MapVocabulary> map_vocabulary(base::Edition edition, const TextLocale& locale) {
  std::optional<MapVocabulary> v = map_vocabulary(edition);
  if (!v) return v;
  const Localizer in{v->edition_word + "_", locale};
  in.list(v->ring_names, "ring");
  if (v->ring_hints) in.list(*v->ring_hints, "ring_hint");
  in.keyed(v->sectors, "sector");
  in.keyed(v->sector_hints, "sector_hint");
  in.keyed(v->role_names, "role");
  in.keyed(v->roles, "roles");
  in.keyed(v->views, "view");
  in.text(v->ask_placeholder, "ask_placeholder");
  in.text(v->paying_label, "paying_label");
  in.text(v->inner_rings_link, "inner_rings_link");
  in.text(v->inner_band_label, "inner_band_label");
  in.text(v->outer_ring_label, "outer_ring_label");
  in.text(v->market_unknown_label, "market_unknown_label");
  in.text(v->count_unknown, "count_unknown");
  // Languages that keep one plural form say "one" with the "other" text.
  const std::string count_key = v->edition_word + "_count";
  if (const auto other = lookup_text("map", count_key + "_other", locale)) {
    v->count_one = plural_category("map", count_key, 1, {}, locale);
    v->count_many = std::string(*other);
  }
  in.text(v->first_seen_label, "first_seen_label");
  return v;
}

std::string count_line(const MapVocabulary& words, std::uint64_t n, std::string_view name, const TextLocale& locale) {
  const std::string key = words.edition_word + "_count";
  const std::vector<Placeholder> values = {{"n", std::to_string(n)}, {"name", std::string(name)}};
  if (lookup_text("map", key + "_other", locale))
    return plural_category("map", key, static_cast<std::int64_t>(n), values, locale);
  return fill_for_display(n == 1 ? words.count_one : words.count_many, values, locale);
}

std::optional<MapVocabulary> map_vocabulary(base::Edition edition) {
  switch (edition) {
    case base::Edition::Quillmoor:
      return quillmoor();
    case base::Edition::Lurewell:
      return lurewell();
    case base::Edition::Tallyfern:
      return tallyfern();
    default:
      return std::nullopt;
  }
}

}  // namespace qm::decisions::maps
