// The map model's profiles, folder grouping and the line, field and
// citation steps every map record reader shares.
#include <algorithm>

#include <fmt/format.h>

#include "base/frontmatter.h"
#include "base/text.h"
#include "base/unicode.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"
#include "decisions/maps/map_records.h"
#include "decisions/maps/map_scan.h"
#include "decisions/text_rules.h"

namespace qm::decisions::maps {

using base::trim;

const MapProfile& growth_profile() {
  static const MapProfile profile{
      .kind = "growth",
      .maps_folder = "Notes/lurewell/maps",
      .who_folder = "Notes/lurewell/who",
      .rings =
          {
              {"Unaware", {"identified"}},
              {"Touched", {"visited", "read", "viewed", "saw_ad", "clicked_ad", "opened"}},
              {"Engaged",
               {"replied", "commented", "reacted", "followed", "subscribed", "downloaded", "signed_up", "joined",
                "met"}},
              {"Considering",
               {"asked", "asked_info", "asked_demo", "asked_trial", "asked_proposal", "asked_price", "joined_presale"}},
              {"Invested",
               {"accepted_terms", "committed_time", "introduced", "signed", "paid", "signed_nda", "bid", "committed"}},
              {"Started", {"set_up", "onboarded", "first_use"}},
              {"Returning", {"repeat_use", "renewed", "reordered", "reinvested"}},
              {"Successful", {"outcome", "expanded"}},
              {"Ambassador", {"testimonial", "review", "case_study", "referred", "recommended"}},
          },
      .other_events = {"wrote", "called", "posted", "declined", "unsubscribed", "lapsed", "note"},
      .sectors = {"organic", "audience", "team", "referrals", "partner_sales", "paid"},
      .former_sectors = {{"brand", "audience"}, {"channel", "partner_sales"}},
      .roles = {"customer", "partner", "investor", "tester", "press", "other"},
      .start_event = "first_use",
      .cell_counts = true,
  };
  return profile;
}

const MapProfile& life_profile() {
  static const MapProfile profile{
      .kind = "life",
      .maps_folder = "Notes/quillmoor/maps",
      .who_folder = "Notes/quillmoor/who",
      .rings =
          {
              {"Acquaintances", {"appeared"}},
              {"People around you", {"around"}},
              {"Friends", {"friend"}},
              {"Inner circle", {"close", "often"}},
              {"Family", {"family"}},
          },
      .other_events = {"note", "said", "lapsed"},
      .sectors = {"family", "friends", "work", "neighbourhood", "elsewhere"},
      .former_sectors = {},
      .roles = {"family", "friend", "colleague", "neighbour", "other"},
      .start_event = std::nullopt,
      .cell_counts = false,
  };
  return profile;
}

// ---- folders ---------------------------------------------------------------

std::string normalise_vault_path(std::string_view path) {
  std::string out = replace_all(std::string(path), "\\", "/");
  size_t drop = 0;
  while (out.compare(drop, 2, "./") == 0) drop += 2;
  return out.substr(drop);
}

VaultFile make_vault_file(std::string_view path, std::string_view text) {
  return VaultFile{std::string(path), std::string(text)};
}

std::optional<MapFolder> read_map_folder(const MapProfile& profile, const VaultFileSet& files, std::string_view slug) {
  // The slug comes from a page, a tool or a route; it names one folder.
  if (!is_safe_file_name(slug)) return std::nullopt;
  const std::string map_prefix = fmt::format("{}/{}/", profile.maps_folder, slug);
  const std::string who_prefix = profile.who_folder + "/";
  MapFolder folder;
  folder.slug = std::string(slug);
  bool has_map = false;
  for (const auto& [key, text] : files) {
    const std::string path = normalise_vault_path(key);
    if (!path.ends_with(".md")) continue;
    if (path.starts_with(who_prefix)) {
      if (path.find('/', who_prefix.size()) == std::string::npos) folder.who.push_back({path, text});
      continue;
    }
    if (!path.starts_with(map_prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(map_prefix.size());
    if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
      if (rest.find('/', slash + 1) != std::string_view::npos) continue;
      const std::string_view segment = rest.substr(0, slash);
      if (segment == "assets")
        folder.assets.push_back({path, text});
      else if (segment == "parties")
        folder.parties.push_back({path, text});
      else if (segment == "opportunities")
        folder.opportunities.push_back({path, text});
    } else if (rest == "tallies.md") {
      folder.tallies = VaultFile{path, text};
    } else if (rest == "map.md") {
      folder.map = VaultFile{path, text};
      has_map = true;
    }
  }
  if (!has_map) return std::nullopt;
  return folder;
}

std::optional<MapFolder> read_growth_map(const VaultFileSet& files, std::string_view slug) {
  return read_map_folder(growth_profile(), files, slug);
}

std::vector<std::pair<std::string, std::string>> list_map_files(const MapProfile& profile, const VaultFileSet& files) {
  const std::string prefix = profile.maps_folder + "/";
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, text] : files) {
    const std::string path = normalise_vault_path(key);
    if (!path.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos || rest.substr(slash + 1) != "map.md") continue;
    out.emplace_back(std::string(rest.substr(0, slash)), text);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<std::string, std::string>> list_growth_maps(const VaultFileSet& files) {
  return list_map_files(growth_profile(), files);
}

// ---- text helpers ----------------------------------------------------------

std::string_view note_body(std::string_view text) {
  // The one front-matter splitter decides where the block ends; the body is
  // the tail it leaves, so line numbers stay those of the whole file.
  const auto frame = base::frame_note(text);
  if (!frame) return text;
  return text.substr(frame->body_begin);
}

std::int64_t body_first_line(std::string_view text) {
  const std::string_view body = note_body(text);
  const std::string_view head = text.substr(0, text.size() - body.size());
  return 1 + static_cast<std::int64_t>(std::count(head.begin(), head.end(), '\n'));
}

std::vector<NumberedLine> section_lines(std::string_view text, std::string_view name) {
  std::vector<NumberedLine> out;
  bool wanted = false;
  std::int64_t index = 0;
  for (std::string_view line : scan_lines(text)) {
    const std::string_view trimmed = trim(line);
    if (trimmed.starts_with("## ")) {
      wanted = base::ascii_lower(trim(trimmed.substr(3))) == base::ascii_lower(name);
    } else if (wanted) {
      out.push_back({index, line});
    }
    ++index;
  }
  return out;
}

std::vector<Item> section_items(std::string_view note, std::string_view name) {
  const std::string_view body = note_body(note);
  const std::int64_t first = body_first_line(note);
  std::vector<Item> out;
  for (const NumberedLine& line : section_lines(body, name)) {
    if (auto rest = list_item(line.text, "- ")) out.push_back({first + line.index, *rest});
  }
  return out;
}

std::optional<std::string> field(const VaultFile& file, std::string_view key) {
  auto value = frontmatter_field(file.text, key);
  if (value && trim(*value).empty()) return std::nullopt;
  return value;
}

bool has_key(const VaultFile& file, std::string_view key) {
  const auto parts = split_card_frontmatter(file.text);
  if (!parts) return false;
  for (std::string_view line : frontmatter_lines(parts->frontmatter)) {
    if (frontmatter_line_key(line) == key) return true;
  }
  return false;
}

MapDoubt file_doubt(std::string_view path, std::string_view what) {
  return MapDoubt{std::string(path), std::nullopt, std::string(what)};
}

std::string word_field(const VaultFile& file, std::string_view key, const std::vector<std::string>& words,
                       std::optional<std::string_view> fallback, Doubts& doubts) {
  const auto value = field(file, key);
  if (!value) {
    if (fallback) return std::string(*fallback);
    doubts.push_back(file_doubt(file.path, fmt::format("no `{}`", key)));
    return "unknown";
  }
  if (std::find(words.begin(), words.end(), *value) != words.end()) return *value;
  doubts.push_back(file_doubt(file.path, fmt::format("`{}: {}` is not one of {}", key, *value, join(words, ", "))));
  return "unknown";
}

std::vector<std::string> list_field(std::string_view text, std::string_view key) {
  const auto value = frontmatter_field(text, key);
  if (!value) return {};
  return list_field_items(*value);
}

bool is_known_event(const MapProfile& profile, std::string_view word) {
  if (std::find(profile.other_events.begin(), profile.other_events.end(), word) != profile.other_events.end())
    return true;
  for (const RingSpec& ring : profile.rings) {
    if (std::find(ring.events.begin(), ring.events.end(), word) != ring.events.end()) return true;
  }
  return false;
}

bool is_placing_event(const MapProfile& profile, std::string_view word) {
  if (std::find(profile.other_events.begin(), profile.other_events.end(), word) != profile.other_events.end())
    return false;
  return is_known_event(profile, word);
}

std::optional<std::uint64_t> read_count(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c != ',' && c != '_' && c != ' ') digits.push_back(c);
  }
  return parse_unsigned(digits);
}

std::string file_slug(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

// ---- citations and logs ----------------------------------------------------

const std::vector<std::string>& source_schemes() {
  static const std::vector<std::string> schemes{"mail",   "thread", "calendar", "transcript", "url", "analytics", "crm",
                                                "stripe", "store",  "file",     "said",       "db",  "photo"};
  return schemes;
}

Read<Citation> parse_source_ref(std::string_view text) {
  const std::string_view trimmed = trim(text);
  const size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return {{}, fmt::format("source `{}` has no scheme (mail:, url:, …)", trimmed)};
  const std::string scheme = base::unicode_lower(trim(trimmed.substr(0, colon)));
  const auto& schemes = source_schemes();
  if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) {
    return {{}, fmt::format("source scheme `{}` is not one of {}", scheme, join(schemes, ", "))};
  }
  std::string_view rest = trim(trimmed.substr(colon + 1));
  Citation citation{scheme, std::string(rest), std::nullopt};
  if (const size_t open = rest.find("(read "); open != std::string_view::npos && rest.ends_with(")")) {
    const size_t from = open + 6;
    const std::string_view day = from <= rest.size() - 1 ? trim(rest.substr(from, rest.size() - 1 - from)) : "";
    if (!parse_iso_date(day)) return {{}, fmt::format("read date `{}` is not YYYY-MM-DD", day)};
    citation.reference = std::string(trim(rest.substr(0, open)));
    citation.read = std::string(day);
  }
  if (citation.reference.empty()) return {{}, fmt::format("source `{}` names nothing after `{}:`", trimmed, scheme)};
  if ((scheme == "url" || scheme == "analytics") && !citation.read) {
    return {{}, fmt::format("a `{}:` source needs `(read YYYY-MM-DD)`: a page changes", scheme)};
  }
  return {std::move(citation), {}};
}

Read<EventLine> parse_event_line(std::string_view line) {
  const std::string_view trimmed = trim(line);
  if (trimmed.size() < 2 || !(trimmed.starts_with("- ") || trimmed.starts_with("* "))) return {{}, "not a list item"};
  const std::string_view body = trimmed.substr(2);
  auto cut = split_cited(body, CiteSearch::First, /*allow_double_hyphen=*/true);
  if (!cut) return {{}, "no `— source:`: every fact cites its source"};
  auto source = parse_source_ref(cut->citation);
  if (!source.value) return {{}, source.message};
  const auto pieces = split_dots(trim(cut->head), 3);
  const std::string_view date = pieces.size() > 0 ? pieces[0] : "";
  const std::string_view event = pieces.size() > 1 ? pieces[1] : "";
  const std::string_view what = pieces.size() > 2 ? pieces[2] : "";
  if (!parse_iso_date(date)) return {{}, fmt::format("`{}` is not a YYYY-MM-DD date", date)};
  if (event.empty()) return {{}, "no event word"};
  return {EventLine{std::string(date), std::string(event), std::string(what), std::move(*source.value)}, {}};
}

std::pair<std::string, std::optional<std::string>> split_via(std::string_view what) {
  const size_t dot = what.rfind(kMiddleDot);
  const std::string_view front = dot == std::string_view::npos ? "" : trim(what.substr(0, dot));
  const std::string_view tail = trim(dot == std::string_view::npos ? what : what.substr(dot + kMiddleDot.size()));
  if (tail.starts_with("via ")) {
    const std::string_view slug = trim(tail.substr(4));
    const bool plain = !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (plain) return {std::string(front), std::string(slug)};
  }
  return {std::string(trim(what)), std::nullopt};
}

std::vector<LogLine> read_log(std::string_view path, std::string_view text, const EventTest& is_known, Doubts& doubts) {
  std::vector<LogLine> out;
  const std::string_view body = note_body(text);
  const std::int64_t first = body_first_line(text);
  for (const NumberedLine& numbered : section_lines(body, "Log")) {
    const std::int64_t line = first + numbered.index;
    const std::string_view trimmed = trim(numbered.text);
    if (trimmed.size() < 2 || !(trimmed.starts_with("- ") || trimmed.starts_with("* "))) continue;
    auto parsed = parse_event_line(trimmed);
    if (!parsed.value) {
      doubts.push_back({std::string(path), line, parsed.message});
      continue;
    }
    if (!is_known(parsed.value->event)) {
      doubts.push_back(
          {std::string(path), line, fmt::format("unknown event `{}`: it moves nothing", parsed.value->event)});
      continue;
    }
    auto [what, via] = split_via(parsed.value->what);
    out.push_back(LogLine{std::move(parsed.value->date), std::move(parsed.value->event), std::move(what),
                          std::move(parsed.value->source), std::move(via), std::string(path), line});
  }
  return out;
}

void check_record_kind(const VaultFile& file, std::string_view kind, Doubts& doubts) {
  const auto record = field(file, "record");
  if (!record) {
    doubts.push_back(file_doubt(file.path, fmt::format("no `record: {}`", kind)));
  } else if (*record != kind) {
    doubts.push_back(file_doubt(file.path, fmt::format("`record: {}` in a {} file", *record, kind)));
  }
}

std::optional<std::string> read_date_field(const VaultFile& file, std::string_view key, Doubts& doubts) {
  auto value = field(file, key);
  if (!value) return std::nullopt;
  if (parse_iso_date(*value)) return value;
  doubts.push_back(file_doubt(file.path, fmt::format("`{}: {}` is not YYYY-MM-DD", key, *value)));
  return std::nullopt;
}

std::optional<SectorWord> resolve_sector(const MapProfile& profile, std::string_view text) {
  const std::string word = base::unicode_lower(trim(text));
  for (const std::string& sector : profile.sectors) {
    if (sector == word) return SectorWord{sector, false};
  }
  for (const FormerSector& former : profile.former_sectors) {
    if (former.from == word) return SectorWord{former.to, true};
  }
  return std::nullopt;
}

std::string read_sector(const VaultFile& file, const MapProfile& profile, Doubts& doubts) {
  const auto value = field(file, "sector");
  if (!value) {
    doubts.push_back(file_doubt(file.path, "no `sector`"));
    return "unknown";
  }
  const auto resolved = resolve_sector(profile, *value);
  if (!resolved) {
    doubts.push_back(
        file_doubt(file.path, fmt::format("`sector: {}` is not one of {}", *value, join(profile.sectors, ", "))));
    return "unknown";
  }
  if (resolved->former) {
    doubts.push_back(file_doubt(file.path, fmt::format("`sector: {}` is now `{}`", *value, resolved->sector)));
  }
  return resolved->sector;
}

}  // namespace qm::decisions::maps
