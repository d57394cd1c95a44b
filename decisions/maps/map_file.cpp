// The reader of a map's "map.md": rings, sources, maturity, market and lede.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/life_periods.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_scan.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

using base::trim;

namespace {

// Ring names compare lower-cased with "_" and "-" read as blanks.
std::string ring_key(std::string_view word) {
  std::string out = base::ascii_lower(trim(word));
  std::replace(out.begin(), out.end(), '_', ' ');
  std::replace(out.begin(), out.end(), '-', ' ');
  return out;
}

RingSet read_rings(const MapProfile& profile, const VaultFile& file, Doubts& doubts,
                   const std::optional<std::vector<std::string>>& ring_names) {
  RingSet set{{}, false, profile};
  for (const Item& item : section_items(file.text, "Rings")) {
    const size_t colon = item.rest.find(':');
    if (colon == std::string_view::npos) {
      doubts.push_back({file.path, item.line, "a ring line is `- Name: event, event`"});
      continue;
    }
    Ring ring{static_cast<std::int64_t>(set.rings.size()), std::string(trim(item.rest.substr(0, colon))), {}};
    for (std::string_view piece : split_line_fields(item.rest.substr(colon + 1), ",", std::nullopt, true)) {
      if (!is_placing_event(profile, piece)) {
        doubts.push_back({file.path, item.line,
                          fmt::format("ring `{}` lists `{}`, which is not a placing event", ring.name, piece)});
        continue;
      }
      ring.events.emplace_back(piece);
    }
    set.rings.push_back(std::move(ring));
  }
  if (!set.rings.empty()) {
    set.from_map = true;
    return set;
  }
  const bool renamed = ring_names && ring_names->size() == profile.rings.size();
  for (size_t i = 0; i < profile.rings.size(); ++i) {
    set.rings.push_back(Ring{static_cast<std::int64_t>(i), renamed ? (*ring_names)[i] : profile.rings[i].name,
                             profile.rings[i].events});
  }
  return set;
}

// The ring positions a range text names, ascending; absent when any piece
// does not read or none is named.
std::optional<std::vector<std::int64_t>> read_ring_range(const RingSet& rings, std::string_view text) {
  const auto n = static_cast<std::int64_t>(rings.rings.size());
  std::set<std::int64_t> picked;
  if (base::ascii_lower(text) == "all") {
    for (std::int64_t i = 0; i < n; ++i) picked.insert(i);
  } else {
    for (std::string_view piece : split_on(text, ',')) {
      piece = trim(piece);
      if (piece.empty()) continue;
      if (const size_t hyphen = piece.find('-'); hyphen != std::string_view::npos) {
        const auto a = parse_unsigned(trim(piece.substr(0, hyphen)));
        const auto b = parse_unsigned(trim(piece.substr(hyphen + 1)));
        if (!a || !b || *a > *b || *b >= static_cast<std::uint64_t>(n)) return std::nullopt;
        for (auto i = *a; i <= *b; ++i) picked.insert(static_cast<std::int64_t>(i));
      } else if (const auto number = parse_unsigned(piece)) {
        if (*number >= static_cast<std::uint64_t>(n)) return std::nullopt;
        picked.insert(static_cast<std::int64_t>(*number));
      } else if (const auto by_name = ring_position_by_name(rings, piece)) {
        picked.insert(*by_name);
      } else {
        return std::nullopt;
      }
    }
  }
  if (picked.empty()) return std::nullopt;
  return std::vector<std::int64_t>(picked.begin(), picked.end());
}

void read_sources(MapFile& map, const VaultFile& file, Doubts& doubts) {
  const MapProfile& profile = map.rings.profile;
  for (const Item& item : section_items(file.text, "Sources")) {
    const size_t colon = item.rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view word = item.rest.substr(0, colon);
    const auto sector = resolve_sector(profile, word);
    if (!sector) {
      doubts.push_back(
          {file.path, item.line, fmt::format("source for unknown sector `{}`", base::unicode_lower(trim(word)))});
      continue;
    }
    if (sector->former) {
      doubts.push_back({file.path, item.line,
                        fmt::format("sector `{}` is now `{}`", base::unicode_lower(trim(word)), sector->sector)});
    }
    const std::string_view value = trim(item.rest.substr(colon + 1));
    if (base::ascii_lower(value) == "none") {
      map.sources.push_back({sector->sector, "none", {}});
      continue;
    }
    const std::string_view mark = "\xE2\x80\x94 rings";
    const size_t at = value.rfind(mark);
    if (at == std::string_view::npos) {
      doubts.push_back({file.path, item.line, "a source line ends `— rings 0-8`"});
      continue;
    }
    const std::string_view source = trim(value.substr(0, at));
    const std::string_view range = trim(value.substr(at + mark.size()));
    const auto positions = read_ring_range(map.rings, range);
    if (!positions) {
      doubts.push_back({file.path, item.line, fmt::format("`rings {}` is not a ring range", range)});
      continue;
    }
    const auto schemes = list_item_keys(source);
    std::vector<std::int64_t> seen;
    std::vector<std::int64_t> unseen;
    for (std::int64_t position : *positions) {
      const Ring& ring = map.rings.rings[static_cast<size_t>(position)];
      const bool visible = std::any_of(ring.events.begin(), ring.events.end(), [&](const std::string& event) {
        return std::any_of(schemes.begin(), schemes.end(),
                           [&](const std::string& scheme) { return source_records_event(scheme, event); });
      });
      if (visible)
        seen.push_back(position);
      else
        unseen.push_back(position);
    }
    if (!unseen.empty()) {
      doubts.push_back({file.path, item.line,
                        fmt::format("`{}` cannot see {}: nobody there has done anything it records, so those cells "
                                    "stay unknown",
                                    source, join(ring_names_at(unseen, map.rings.rings), ", "))});
    }
    map.sources.push_back({sector->sector, std::string(source), std::move(seen)});
  }
}

void read_maturity(MapFile& map, const VaultFile& file, Doubts& doubts) {
  const auto& levels = maturity_levels();
  for (const Item& item : section_items(file.text, "Maturity")) {
    const size_t colon = item.rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string level = base::unicode_lower(trim(item.rest.substr(colon + 1)));
    const std::string_view word = item.rest.substr(0, colon);
    const auto sector = resolve_sector(map.rings.profile, word);
    if (sector && std::find(levels.begin(), levels.end(), level) != levels.end()) {
      map.maturity[sector->sector] = level;
      continue;
    }
    doubts.push_back(
        {file.path, item.line,
         fmt::format("maturity `{}: {}` is not a sector and one of {}",
                     sector ? sector->sector : base::unicode_lower(trim(word)), level, join(levels, ", "))});
  }
}

void read_markets(MapFile& map, const VaultFile& file, Doubts& doubts) {
  for (const Item& item : section_items(file.text, "Market")) {
    const auto cited = split_cited(item.rest, CiteSearch::Last);
    if (!cited) {
      doubts.push_back({file.path, item.line, "no `— source:`"});
      continue;
    }
    auto source = parse_source_ref(cited->citation);
    if (!source.value) {
      doubts.push_back({file.path, item.line, source.message});
      continue;
    }
    const size_t dot = cited->head.find(kMiddleDot);
    if (dot == std::string_view::npos) {
      doubts.push_back({file.path, item.line, "a market line is `- <count> · <who> — source: …`"});
      continue;
    }
    const std::string_view count_text = trim(cited->head.substr(0, dot));
    const auto count = read_count(count_text);
    if (!count) {
      doubts.push_back({file.path, item.line, fmt::format("`{}` is not a count", count_text)});
      continue;
    }
    map.markets.push_back({*count, std::string(trim(cited->head.substr(dot + kMiddleDot.size()))), *source.value});
  }
  if (!map.markets.empty()) map.market = map.markets.front();
}

void read_ledes(MapFile& map, const VaultFile& file, Doubts& doubts) {
  auto compete = [](std::optional<Lede>& held, Lede lede) {
    if (!held || !(lede.date < held->date)) held = std::move(lede);
  };
  for (const Item& item : section_items(file.text, "Lede")) {
    const size_t dot = item.rest.find(kMiddleDot);
    bool valid = false;
    if (dot != std::string_view::npos) {
      const std::string_view date = trim(item.rest.substr(0, dot));
      const std::string_view remainder = item.rest.substr(dot + kMiddleDot.size());
      std::optional<std::string> view;
      std::string_view text = trim(remainder);
      if (const size_t second = remainder.find(kMiddleDot); second != std::string_view::npos) {
        const std::string_view word = trim(remainder.substr(0, second));
        if (word == "network" || word == "lifelines") {
          view = std::string(word);
          text = trim(remainder.substr(second + kMiddleDot.size()));
        }
      }
      if (parse_iso_date(date) && !text.empty()) {
        valid = true;
        Lede lede{std::string(date), std::string(text)};
        if (view) {
          std::optional<Lede> held;
          if (auto it = map.view_ledes.find(*view); it != map.view_ledes.end()) held = it->second;
          compete(held, std::move(lede));
          map.view_ledes[*view] = *held;
        } else {
          compete(map.lede, std::move(lede));
        }
      }
    }
    if (!valid) doubts.push_back({file.path, item.line, "a lede line is `- <YYYY-MM-DD> · <one sentence>`"});
  }
}

}  // namespace

const std::vector<std::string>& maturity_levels() {
  static const std::vector<std::string> levels{"none", "ad-hoc", "repeatable", "measured", "optimised"};
  return levels;
}

bool source_records_event(std::string_view scheme, std::string_view event) {
  if (event == "identified") return false;
  static const std::set<std::string_view> page_events{"read",      "viewed",     "saw_ad",     "opened",    "visited",
                                                      "signed_up", "clicked_ad", "downloaded", "subscribed"};
  if (scheme == "url" || scheme == "analytics") return page_events.contains(event);
  static const std::set<std::string_view> unseen{"read", "viewed", "saw_ad", "opened", "visited", "clicked_ad"};
  return !unseen.contains(event);
}

std::vector<std::string> ring_names_at(const std::vector<std::int64_t>& positions, const std::vector<Ring>& rings) {
  std::vector<std::string> out;
  for (std::int64_t p : positions) out.push_back(rings.at(static_cast<size_t>(p)).name);
  return out;
}

std::optional<std::int64_t> ring_position_by_name(const RingSet& rings, std::string_view word) {
  const std::string key = ring_key(word);
  for (size_t i = 0; i < rings.rings.size(); ++i) {
    if (ring_key(rings.rings[i].name) == key) return static_cast<std::int64_t>(i);
    if (!rings.from_map && i < rings.profile.rings.size() && ring_key(rings.profile.rings[i].name) == key) {
      return static_cast<std::int64_t>(i);
    }
  }
  return std::nullopt;
}

MapFile read_map_file(const MapProfile& profile, const VaultFile& file, std::string_view slug, Doubts& doubts,
                      const std::optional<std::vector<std::string>>& ring_names) {
  MapFile map;
  map.slug = std::string(slug);
  check_record_kind(file, "map", doubts);
  map.rings = read_rings(profile, file, doubts, ring_names);
  read_sources(map, file, doubts);
  read_maturity(map, file, doubts);
  read_markets(map, file, doubts);
  std::optional<std::uint64_t> estimate;
  if (const auto text = field(file, "market_estimate")) estimate = read_count(*text);
  if (estimate && map.markets.empty())
    doubts.push_back(file_doubt(file.path, "`market_estimate` has no cited `## Market` line"));
  map.market_estimate = map.market ? std::optional<std::uint64_t>(map.market->count) : estimate;
  read_ledes(map, file, doubts);
  if (const auto days = field(file, "returning_window_days")) {
    map.returning_window_days = parse_signed(trim(*days)).value_or(kDefaultReturningWindowDays);
  }
  const auto name = field(file, "name");
  if (!name) doubts.push_back(file_doubt(file.path, "no `name`"));
  map.name = name.value_or(std::string(slug));
  map.product = field(file, "product");
  map.repo = field(file, "repo");
  if (field(file, "shared")) {
    auto shared = list_field(file.text, "shared");
    if (shared.size() == 1 && base::ascii_lower(shared.front()) == "none") shared.clear();
    map.shared = std::move(shared);
  }
  map.stage = field(file, "stage");
  map.team = list_field(file.text, "team");
  return map;
}

}  // namespace qm::decisions::maps
