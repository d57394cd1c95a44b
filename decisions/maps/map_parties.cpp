// Readers of the record files of a map: parties, opportunities, who files,
// assets, tallies and business cases.
#include <algorithm>
#include <charconv>
#include <cmath>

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

const std::vector<std::string> kIdentities{"anonymous", "ours", "self"};
const std::vector<std::string> kValues{"free", "paying", "commercial", "unknown"};
const std::vector<std::string> kOpportunityKinds{"deal", "partnership", "investment", "pilot", "other"};
const std::vector<std::string> kPartyStatuses{"open", "won", "lost"};
const std::vector<std::string> kWhoTypes{"person", "organisation"};
const std::vector<std::string> kAssetKinds{"place", "piece"};

constexpr std::string_view kTallyForm = "a tally is `date · sector · ring · count · what — source: …`";
constexpr std::string_view kLinkForm = "a link is `- <asset> [· <n> followed · <from>..<to>] — source: …`";
constexpr std::string_view kCountForm = "a count line is `- <n> · <what> — source: …`";

bool is_bullet(std::string_view trimmed) {
  return trimmed.size() >= 2 && (trimmed.starts_with("- ") || trimmed.starts_with("* "));
}

void warn_ring_field(const VaultFile& file, Doubts& doubts) {
  if (has_key(file, "ring"))
    doubts.push_back(file_doubt(file.path, "`ring:` is ignored: the ring is computed from the log"));
}

EventTest known_events(const MapProfile& profile) {
  return [&profile](std::string_view word) { return is_known_event(profile, word); };
}

// A decimal floating-point number in the standard text form.
std::optional<double> parse_amount(std::string_view text) {
  std::string cleaned;
  for (char c : text) {
    if (c != '_' && c != ' ') cleaned.push_back(c);
  }
  std::string_view v = cleaned;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// ---- tallies and business cases ----------------------------------------------

std::vector<Tally> read_tallies(const VaultFile& file, const RingSet& rings, Doubts& doubts) {
  std::vector<Tally> out;
  std::int64_t number = 0;
  for (std::string_view line : scan_lines(file.text)) {
    ++number;
    const std::string_view trimmed = trim(line);
    if (trimmed.size() < 2 || !trimmed.starts_with("- ")) continue;
    const std::string_view body = trimmed.substr(2);
    const auto cited = split_cited(body, CiteSearch::First);
    if (!cited) {
      doubts.push_back({file.path, number, "no `— source:`"});
      continue;
    }
    auto source = parse_source_ref(cited->citation);
    if (!source.value) {
      doubts.push_back({file.path, number, source.message});
      continue;
    }
    const auto pieces = split_dots(cited->head, 5);
    if (pieces.size() < 4) {
      doubts.push_back({file.path, number, std::string(kTallyForm)});
      continue;
    }
    const auto sector = resolve_sector(rings.profile, pieces[1]);
    const auto ring = ring_position_by_name(rings, pieces[2]);
    const auto count = read_count(pieces[3]);
    if (!count || !sector || !parse_iso_date(pieces[0]) || !ring) {
      doubts.push_back({file.path, number, std::string(kTallyForm)});
      continue;
    }
    auto [what, via] = split_via(pieces.size() > 4 ? pieces[4] : "");
    out.push_back(Tally{std::string(pieces[0]), sector->sector, std::move(what), std::move(*source.value),
                        std::move(via), *ring, *count, number});
  }
  return out;
}

BusinessCase read_business_case(const VaultFile& file, Doubts& doubts) {
  BusinessCase bc;
  bc.value = word_field(file, "value", kValues, "unknown", doubts);
  if (const auto amount = field(file, "amount")) {
    bc.amount = parse_amount(*amount);
    if (!bc.amount) doubts.push_back(file_doubt(file.path, fmt::format("`amount: {}` is not a number", *amount)));
  }
  if ((bc.value == "paying" || bc.value == "commercial") && !bc.amount) {
    doubts.push_back(file_doubt(file.path, fmt::format("`value: {}` with no `amount`", bc.value)));
  }
  bc.plan = field(file, "plan");
  bc.currency = field(file, "currency");
  bc.per = field(file, "per");
  return bc;
}

Read<BusinessCaseLine> parse_business_case_line(std::string_view line) {
  std::string_view text = trim(line);
  while (!text.empty() && (text.front() == '-' || text.front() == '*')) text.remove_prefix(1);
  text = trim(text);
  BusinessCaseLine out;
  const std::string mark = fmt::format(" {}", kSourceMark);
  if (const size_t at = text.find(mark); at != std::string_view::npos) {
    auto source = parse_source_ref(text.substr(at + mark.size()));
    if (!source.value) return {{}, source.message};
    out.source = std::move(*source.value);
    text = trim(text.substr(0, at));
  }
  if (text.ends_with("(assumption)")) {
    out.assumption = true;
    text = trim(text.substr(0, text.size() - std::string_view("(assumption)").size()));
  }
  if (text.empty()) return {{}, "an empty business case line"};
  if (!out.source && !out.assumption) {
    return {{}, fmt::format("business case: `{}` is neither cited (— source: …) nor marked (assumption)", text)};
  }
  out.text = std::string(text);
  return {std::move(out), {}};
}

bool lacks_whole_count(std::optional<std::string_view> value) {
  if (!value) return true;
  const std::string_view v = trim(*value);
  if (v.empty()) return true;
  const auto n = parse_unsigned(v);
  return !n || *n > 4294967295ULL;
}

// ---- parties ---------------------------------------------------------------

Party read_party(const VaultFile& file, const RingSet& rings, Doubts& doubts) {
  const MapProfile& profile = rings.profile;
  Party party;
  check_record_kind(file, "party", doubts);
  warn_ring_field(file, doubts);
  party.slug = file_slug(file.path);
  party.path = file.path;
  const auto who = field(file, "who");
  if (!who) doubts.push_back(file_doubt(file.path, "no `who`: which who/ file is this?"));
  party.who = who.value_or(party.slug);
  party.kind = word_field(file, "kind", profile.roles, std::nullopt, doubts);
  party.sector = read_sector(file, profile, doubts);
  party.identity = word_field(file, "identity", kIdentities, std::nullopt, doubts);
  party.owner = field(file, "owner");
  party.business_case = read_business_case(file, doubts);
  party.next_step = field(file, "next_step");
  party.next_step_talk = read_next_step_talk(file, doubts);
  party.next_step_by = read_next_step_by(file, doubts);
  party.due = read_date_field(file, "due", doubts);
  party.not_now = read_date_field(file, "not_now", doubts);
  party.log = read_log(file.path, file.text, known_events(profile), doubts);
  const std::int64_t first = body_first_line(file.text);
  for (const NumberedLine& line : section_lines(note_body(file.text), "Business case")) {
    const std::string_view trimmed = trim(line.text);
    if (!trimmed.empty()) {
      if (!party.business_case_text.empty()) party.business_case_text += '\n';
      party.business_case_text += trimmed;
    }
    if (!trimmed.starts_with("- ") && !trimmed.starts_with("* ")) continue;
    auto read = parse_business_case_line(trimmed);
    if (!read.value) {
      doubts.push_back({file.path, first + line.index, read.message});
      continue;
    }
    read.value->line = first + line.index;
    party.business_case_lines.push_back(std::move(*read.value));
  }
  return party;
}

std::optional<std::string> read_next_step_by(const VaultFile& file, Doubts& doubts) {
  const auto value = field(file, "next_step_by");
  if (!value) return std::nullopt;
  const std::string word = base::ascii_lower(trim(*value));
  std::optional<std::string> by;
  if (word == "person" || word == "you")
    by = "person";
  else if (word == "agent" || word == "them")
    by = word;
  if (!by) {
    doubts.push_back(file_doubt(file.path, fmt::format("`next_step_by: {}` is `person`, `agent` or `them`", *value)));
    return std::nullopt;
  }
  if (!field(file, "next_step")) {
    doubts.push_back(file_doubt(file.path, "`next_step_by` with no `next_step`: which step is it about?"));
  }
  return by;
}

std::optional<std::string> read_next_step_talk(const VaultFile& file, Doubts& doubts) {
  const auto value = field(file, "next_step_talk");
  if (!value) return std::nullopt;
  const std::string word = base::ascii_lower(trim(*value));
  std::optional<std::string> talk;
  if (word == "yes" || word == "true")
    talk = "yes";
  else if (word == "no" || word == "false")
    talk = "no";
  if (!talk) {
    doubts.push_back(file_doubt(file.path, fmt::format("`next_step_talk: {}` is `yes` or `no`", *value)));
    return std::nullopt;
  }
  if (!field(file, "next_step")) {
    doubts.push_back(file_doubt(file.path, "`next_step_talk` with no `next_step`: which step is it about?"));
  }
  return talk;
}

// ---- opportunities -----------------------------------------------------------

Opportunity read_opportunity(const VaultFile& file, const MapProfile& profile, Doubts& doubts) {
  Opportunity o;
  check_record_kind(file, "opportunity", doubts);
  warn_ring_field(file, doubts);
  o.slug = file_slug(file.path);
  o.path = file.path;
  o.title = field(file, "title").value_or(o.slug);
  o.kind = word_field(file, "kind", kOpportunityKinds, std::nullopt, doubts);
  o.parties = list_field(file.text, "parties");
  o.sector = read_sector(file, profile, doubts);
  o.owner = field(file, "owner");
  o.status = word_field(file, "status", kPartyStatuses, "open", doubts);
  o.part_of = field(file, "part_of");
  o.business_case = read_business_case(file, doubts);
  o.next_step = field(file, "next_step");
  o.next_step_talk = read_next_step_talk(file, doubts);
  o.next_step_by = read_next_step_by(file, doubts);
  o.due = read_date_field(file, "due", doubts);
  o.log = read_log(file.path, file.text, known_events(profile), doubts);
  return o;
}

// ---- who files -----------------------------------------------------------------

Read<Connection> parse_connection_line(std::string_view line) {
  const std::string_view trimmed = trim(line);
  if (!is_bullet(trimmed)) return {{}, "not a list item"};
  const auto cited = split_cited(trimmed.substr(2), CiteSearch::First);
  if (!cited) return {{}, "no `— source:`: a connection cites where it was seen"};
  auto source = parse_source_ref(cited->citation);
  if (!source.value) return {{}, source.message};
  const auto pieces = split_dots(cited->head, std::nullopt, /*drop_empty=*/true);
  if (pieces.size() < 3) return {{}, "a connection is `<team member> · <network> · <1st|2nd via who>`"};
  Connection c;
  c.member = std::string(pieces[0]);
  c.network = std::string(pieces[1]);
  std::string_view degree = pieces[2];
  if (const size_t via = pieces[2].find(" via "); via != std::string_view::npos) {
    degree = trim(pieces[2].substr(0, via));
    c.via = std::string(trim(pieces[2].substr(via + 5)));
  }
  if (degree == "1st") {
    if (c.via) return {{}, "a `1st` goes through nobody: drop the `via`"};
    c.degree = 1;
  } else if (degree == "2nd") {
    if (!c.via) return {{}, "a `2nd` names who it goes through: `2nd via <who slug>`"};
    c.degree = 2;
  } else {
    return {{}, fmt::format("degree `{}` is not `1st` or `2nd` (an unknown path is not written)", degree)};
  }
  for (size_t i = 3; i < pieces.size(); ++i) {
    const std::string_view day = pieces[i].starts_with("since ") ? trim(pieces[i].substr(6)) : std::string_view();
    if (day.empty() || !parse_iso_date(day)) return {{}, fmt::format("`{}` is not `since YYYY-MM-DD`", pieces[i])};
    c.since = std::string(day);
  }
  c.source = std::move(*source.value);
  return {std::move(c), {}};
}

Who read_who(const VaultFile& file, Doubts& doubts) {
  Who who;
  check_record_kind(file, "who", doubts);
  who.type = word_field(file, "type", kWhoTypes, std::nullopt, doubts);
  who.slug = file_slug(file.path);
  who.path = file.path;
  const auto name = field(file, "name");
  if (!name) doubts.push_back(file_doubt(file.path, "no `name`"));
  who.name = name.value_or(who.slug);
  who.organisation = field(file, "organisation");
  who.do_not_contact = read_date_field(file, "do_not_contact", doubts);
  who.domain = field(file, "domain");
  who.market = field(file, "market");
  who.registry_id = field(file, "registry_id");
  const std::int64_t first = body_first_line(file.text);
  for (const NumberedLine& line : section_lines(note_body(file.text), "Connections")) {
    if (!is_bullet(trim(line.text))) continue;
    auto read = parse_connection_line(line.text);
    if (!read.value) {
      doubts.push_back({file.path, first + line.index, read.message});
      continue;
    }
    read.value->path = file.path;
    read.value->line = first + line.index;
    who.connections.push_back(std::move(*read.value));
  }
  return who;
}

// ---- assets --------------------------------------------------------------------

const std::vector<std::string>& asset_types() {
  static const std::vector<std::string> types{"site",  "newsletter", "account",   "community", "page", "post",
                                              "issue", "ad",         "placement", "event",     "video"};
  return types;
}

bool is_asset_event(std::string_view word) {
  static const std::vector<std::string_view> words{"sent",   "held",     "note",     "ended",
                                                   "edited", "launched", "archived", "published"};
  return std::find(words.begin(), words.end(), word) != words.end();
}

namespace {

void read_link(Asset& asset, const VaultFile& file, const Item& item, Doubts& doubts) {
  const auto cited = split_cited(item.rest, CiteSearch::Last);
  if (!cited) {
    doubts.push_back({file.path, item.line, "no `— source:`: a link cites where it was seen or counted"});
    return;
  }
  auto source = parse_source_ref(cited->citation);
  if (!source.value) {
    doubts.push_back({file.path, item.line, source.message});
    return;
  }
  const auto pieces = split_dots(cited->head);
  AssetLink link{std::string(pieces[0]), *source.value, std::nullopt, std::nullopt, item.line};
  bool valid = !pieces[0].empty() && (pieces.size() == 1 || pieces.size() == 3);
  if (valid && pieces.size() == 3) {
    const std::string_view count = pieces[1];
    const size_t dots = pieces[2].find("..");
    valid = count.ends_with("followed") && dots != std::string_view::npos;
    if (valid) link.followed = read_count(trim(count.substr(0, count.size() - 8)));
    valid = valid && link.followed;
    if (valid) {
      const std::string_view from = trim(pieces[2].substr(0, dots));
      const std::string_view to = trim(pieces[2].substr(dots + 2));
      if (!parse_iso_date(from) || !parse_iso_date(to) || from > to) {
        doubts.push_back({file.path, item.line, fmt::format("`{}` is not a `<from>..<to>` date window", pieces[2])});
        return;
      }
      link.window = std::pair{std::string(from), std::string(to)};
    }
  }
  if (!valid) {
    doubts.push_back({file.path, item.line, std::string(kLinkForm)});
    return;
  }
  asset.links.push_back(std::move(link));
}

void read_pieces(Asset& asset, const VaultFile& file, const Item& item, Doubts& doubts) {
  const auto cited = split_cited(item.rest, CiteSearch::Last);
  if (!cited) {
    doubts.push_back({file.path, item.line, "no `— source:`"});
    return;
  }
  auto source = parse_source_ref(cited->citation);
  if (!source.value) {
    doubts.push_back({file.path, item.line, source.message});
    return;
  }
  const size_t dot = cited->head.find(kMiddleDot);
  if (dot == std::string_view::npos) {
    doubts.push_back({file.path, item.line, std::string(kCountForm)});
    return;
  }
  const std::string_view count_text = trim(cited->head.substr(0, dot));
  const auto count = read_count(count_text);
  if (!count) {
    doubts.push_back({file.path, item.line, fmt::format("`{}` is not a count", count_text)});
    return;
  }
  if (asset.pieces) {
    doubts.push_back({file.path, item.line, "one pieces line per place; this one is ignored"});
    return;
  }
  asset.pieces = PiecesLine{*count, std::string(trim(cited->head.substr(dot + kMiddleDot.size()))), *source.value};
}

}  // namespace

Asset read_asset(const VaultFile& file, Doubts& doubts) {
  Asset asset;
  check_record_kind(file, "asset", doubts);
  asset.kind = word_field(file, "kind", kAssetKinds, std::nullopt, doubts);
  asset.type = word_field(file, "type", asset_types(), std::nullopt, doubts);
  if (const auto owned = field(file, "owned")) {
    const std::string word = base::unicode_lower(*owned);
    if (word == "no" || word == "false")
      asset.owned = false;
    else if (word != "yes" && word != "true")
      doubts.push_back(file_doubt(file.path, fmt::format("`owned: {}` is yes or no", word)));
  }
  for (const Item& item : section_items(file.text, "Links")) read_link(asset, file, item, doubts);
  for (const Item& item : section_items(file.text, "Pieces")) read_pieces(asset, file, item, doubts);
  asset.slug = file_slug(file.path);
  asset.path = file.path;
  const auto name = field(file, "name");
  if (!name) doubts.push_back(file_doubt(file.path, "no `name`"));
  asset.name = name.value_or(asset.slug);
  asset.part_of = field(file, "part_of");
  asset.sector = read_sector(file, growth_profile(), doubts);
  asset.owner = field(file, "owner");
  asset.url = field(file, "url");
  asset.planned = read_date_field(file, "planned", doubts);
  asset.log = read_log(file.path, file.text, is_asset_event, doubts);
  return asset;
}

}  // namespace qm::decisions::maps
