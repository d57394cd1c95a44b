#include "core-lib/services/merge_driver/frontmatter_merge.h"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

#include "codec/yaml_tree.h"
#include "base/text.h"
#include "decisions/small_parsers.h"

namespace qm::merge_driver {

namespace {

using codec::yaml::Value;
using Kind = Value::Kind;

struct Group {
  std::string_view name;
  std::string_view content_key;
  std::string_view time_key;
  std::vector<std::string_view> keys;
};

const std::array<Group, 2>& groups() {
  static const std::array<Group, 2> g = {{
      {"caption",
       "caption",
       "captioned_at",
       {"caption", "captioned_at", "caption_model", "caption_error", "caption_retry_after", "caption_fetch_attempts",
        "caption_source"}},
      {"transcription",
       "transcription",
       "transcribed_at",
       {"transcription", "transcribed_at", "transcription_language", "transcription_translated", "transcription_error",
        "transcription_partial", "transcription_elapsed_secs", "transcription_coverage_secs", "transcription_accepted",
        "duration_secs", "source_file_xxhash", "title"}},
  }};
  return g;
}

const Value* untag(const Value* v) {
  while (v && v->kind == Kind::Tagged && !v->items.empty()) v = &v->items.front();
  return v;
}

const std::string* text_of(const Value* v) {
  v = untag(v);
  return v && v->kind == Kind::String ? &v->text : nullptr;
}

std::size_t trimmed_length(const Value* v) {
  const std::string* t = text_of(v);
  return t ? base::trim(*t).size() : 0;
}

bool same(const Value* a, const Value* b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

std::string yaml_text(const Value& v) {
  codec::YamlWriter w;
  codec::write_yaml_tree(w, v);
  auto text = w.text();
  return text ? *text : std::string();
}

std::string key_name(const Value& key) { return key.kind == Kind::String ? key.text : std::string(); }

// --- time -------------------------------------------------------------------

struct Instant {
  std::int64_t seconds;
  std::int64_t nanos;
  auto operator<=>(const Instant&) const = default;
};

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    if (at + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2), se = digits(17, 2);
  if (!y || !mo || !d || !h || !mi || !se || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') {
    return std::nullopt;
  }
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t count = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (count < 9) nanos = nanos * 10 + (s[i] - '0');
      ++count;
      ++i;
    }
    if (count == 0) return std::nullopt;
    for (std::size_t k = count; k < 9; ++k) nanos *= 10;
  }
  std::int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    auto oh = digits(i + 1, 2), om = digits(i + 4, 2);
    if (!oh || !om || s[i + 3] != ':') return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const std::int64_t secs = days_from_civil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *se - offset;
  return Instant{secs, nanos};
}

double measurement(const Value* v) {
  v = untag(v);
  if (v && v->kind == Kind::U64) return static_cast<double>(v->u64);
  if (v && v->kind == Kind::I64) return static_cast<double>(v->i64);
  if (v && v->kind == Kind::F64) return v->f64;
  return std::numeric_limits<double>::lowest();
}

bool is_computed_entity_field(std::string_view kind, std::string_view key) {
  if (kind == "events") return true;
  static constexpr std::string_view kComputed[] = {
      "members",    "date_start",  "date_end",       "subtitle",        "first_seen",      "last_seen",
      "confidence", "photo_count", "co_occurs_with", "memory_category", "source_evidence", "best_photo_uuid"};
  return std::find(std::begin(kComputed), std::end(kComputed), key) != std::end(kComputed);
}

bool in_list(std::string_view key, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// The section text below a heading, up to the next "## " line.
std::string section_after(std::string_view body, std::string_view heading) {
  const auto at = body.find(heading);
  if (at == std::string_view::npos) return {};
  std::string_view rest = body.substr(at + heading.size());
  std::string out;
  bool first = true;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const auto nl = rest.find('\n', start);
    std::string_view line = rest.substr(start, nl == std::string_view::npos ? rest.npos : nl - start);
    if (line.starts_with("## ")) break;
    if (!first) out += '\n';
    out += line;
    first = false;
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

enum class Side { ours, theirs };

}  // namespace

SplitNote split_note_for_merge(std::string_view text) {
  SplitNote none{std::nullopt, std::string(text)};
  if (text.size() <= 3 || !text.starts_with("---\n")) return none;
  const std::string_view after = text.substr(4);
  const auto close = after.find("\n---");
  if (close == std::string_view::npos) return none;
  std::string_view rest = after.substr(close + 4);
  if (rest.starts_with('\n')) rest.remove_prefix(1);
  auto mapping = codec::yaml::read_value(after.substr(0, close));
  if (!mapping || mapping->kind != Kind::Mapping) return none;
  return SplitNote{std::move(*mapping), std::string(rest)};
}

std::uint8_t status_rank(std::string_view value) {
  if (value == "done") return 5;
  if (value == "not_applicable") return 4;
  if (value == "pending") return 3;
  if (value == "cancelled") return 2;
  if (value == "failed") return 1;
  return 0;
}

std::optional<bool> ours_is_later(const Value* ours, const Value* theirs) {
  const std::string* a = text_of(ours);
  const std::string* b = text_of(theirs);
  if (!a || !b) return std::nullopt;
  auto ia = parse_rfc3339(*a), ib = parse_rfc3339(*b);
  if (ia && ib) return *ia > *ib;
  return *a > *b;
}

bool is_generated_group_name(const Value* value) {
  const std::string* t = text_of(value);
  if (!t) return false;
  std::string_view s = *t;
  while (s.ends_with(" (family)")) s.remove_suffix(9);
  while (s.ends_with(" (colleagues)")) s.remove_suffix(13);
  const auto plus = s.rfind(" + ");
  if (plus == std::string_view::npos) return false;
  std::string_view tail = s.substr(plus + 3);
  if (!tail.ends_with(" others")) return false;
  tail.remove_suffix(7);
  return !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool group_has_content(std::string_view content_key, const Value* front_matter, std::string_view body) {
  if (front_matter && trimmed_length(front_matter->find(content_key)) > 0) return true;
  if (content_key != "transcription") return false;
  for (std::string_view heading : {"## Transcription", "## Audio Transcription"}) {
    if (!base::trim(section_after(body, heading)).empty()) return true;
  }
  return false;
}

void note_merge_decision(std::vector<MergeDecision>& decisions, std::string_view field, std::string_view reason) {
  decisions.push_back({std::string(field), std::string(reason)});
}

namespace {

// Which side a derived-content group follows.
struct Decided {
  const Group* group;
  Side winner;
};

// Derived-content groups: the side with the newer (or only) content wins
// every key of the group. A group one side left as the base had it was
// changed by the other alone, whose content is the newer one whatever the
// times and lengths say: a caption, transcript or title put right by hand
// keeps its time, and may be shorter.
std::vector<Decided> decide_content_groups(const Value& om, const Value& tm, const Value* bm, const SplitNote& o,
                                           const SplitNote& t, std::vector<MergeDecision>& decisions) {
  auto decide = [&](std::string_view field, std::string_view reason) { note_merge_decision(decisions, field, reason); };
  std::vector<Decided> decided;
  for (const Group& g : groups()) {
    const bool all_equal =
        std::all_of(g.keys.begin(), g.keys.end(), [&](std::string_view k) { return same(om.find(k), tm.find(k)); });
    if (all_equal) continue;
    const bool oc = group_has_content(g.content_key, &om, o.body);
    const bool tc = group_has_content(g.content_key, &tm, t.body);
    const auto as_base = [&](const Value& side) {
      return bm && std::all_of(g.keys.begin(), g.keys.end(),
                               [&](std::string_view k) { return same(side.find(k), bm->find(k)); });
    };
    std::optional<Side> winner;
    std::string reason;
    if (oc && tc && as_base(tm)) {
      winner = Side::ours;
      reason = "only ours changed";
    } else if (oc && tc && as_base(om)) {
      winner = Side::theirs;
      reason = "only theirs changed";
    } else if (oc && tc) {
      const Value* ot = om.find(g.time_key);
      const Value* tt = tm.find(g.time_key);
      if (text_of(ot) && text_of(tt)) {
        const bool later = ours_is_later(ot, tt).value_or(false);
        winner = later ? Side::ours : Side::theirs;
        reason = fmt::format("newer {}: {}", g.time_key, later ? "ours" : "theirs");
      } else {
        const bool longer = trimmed_length(om.find(g.content_key)) >= trimmed_length(tm.find(g.content_key));
        winner = longer ? Side::ours : Side::theirs;
        reason = longer ? "no timestamp; longer content: ours" : "no timestamp; longer content: theirs";
      }
    } else if (oc) {
      winner = Side::ours;
      reason = "content beats none: ours";
    } else if (tc) {
      winner = Side::theirs;
      reason = "content beats none: theirs";
    }
    if (winner) {
      decide(std::string(g.content_key), reason);
      decided.push_back({&g, *winner});
    }
  }
  return decided;
}

// Our keys in our order, then the keys only theirs have.
std::vector<const Value*> merge_key_order(const Value& om, const Value& tm) {
  std::vector<const Value*> keys;
  for (const auto& [k, v] : om.entries) keys.push_back(&k);
  for (const auto& [k, v] : tm.entries) {
    const bool in_ours = std::any_of(om.entries.begin(), om.entries.end(), [&](const auto& e) { return e.first == k; });
    if (!in_ours) keys.push_back(&k);
  }
  return keys;
}

const Value* find_merge_key(const Value& mapping, const Value& key) {
  for (const auto& [k, v] : mapping.entries) {
    if (k == key) return &v;
  }
  return nullptr;
}

// A key both sides changed, by its rule: kept, dropped, combined, or
// added to `key_conflicts` when no rule decides it.
void merge_key_changed_on_both(const Value& key, const std::string& name, const Value* ov, const Value* tv,
                               const std::string& entity_kind, Value& merged, std::vector<MergeDecision>& decisions,
                               std::vector<std::string>& key_conflicts) {
  auto decide = [&](std::string_view field, std::string_view reason) { note_merge_decision(decisions, field, reason); };
  auto keep = [&](const Value* v) {
    if (v) merged.entries.emplace_back(key, *v);
  };
  const bool entity = !entity_kind.empty();
  if (name == "lock") {
    decide(name, "transient, dropped");
  } else if (in_list(name, {"error", "caption_error", "transcription_error", "transcription_partial"})) {
    decide(name, "diagnostic: this Mac's own");
    keep(ov);
  } else if (in_list(name, {"status", "audio_status", "visual_status"})) {
    const std::string* os = text_of(ov);
    const std::string* ts = text_of(tv);
    const bool theirs_wins = (ts ? status_rank(*ts) : 0) > (os ? status_rank(*os) : 0);
    decide(name, theirs_wins ? "status rank: theirs" : "status rank: ours");
    keep(theirs_wins ? tv : ov);
  } else if (name == "ocr_text") {
    decide(name, "longer OCR text wins");
    keep(trimmed_length(tv) > trimmed_length(ov) ? tv : ov);
  } else if (in_list(name, {"photo_uuid", "source_file", "local_identifier"})) {
    decide(name, "per-device: this Mac keeps its own");
    keep(ov);
  } else if (in_list(name, {"captured_at", "md_created_at", "original_captured_at"})) {
    decide(name, "earliest wins");
    auto later = ours_is_later(ov, tv);
    keep(later ? (*later ? tv : ov) : (ov ? ov : tv));
  } else if (name == "duration_secs") {
    decide(name, "larger measurement wins");
    const double a = measurement(ov), c = measurement(tv);
    keep((a < c || std::isnan(a) || std::isnan(c)) ? tv : ov);
  } else if (in_list(name, {"last_synced_at", "reviewed_at"})) {
    decide(name, "newest wins");
    auto later = ours_is_later(ov, tv);
    keep(later ? (*later ? ov : tv) : (ov ? ov : tv));
  } else if (in_list(name, {"people", "albums", "life_domains", "visible_life_assets"})) {
    decide(name, "union of both");
    Value list;
    list.kind = Kind::Sequence;
    for (const Value* side : {untag(ov), untag(tv)}) {
      if (!side || side->kind != Kind::Sequence) continue;
      for (const auto& item : side->items) {
        if (std::find(list.items.begin(), list.items.end(), item) == list.items.end()) list.items.push_back(item);
      }
    }
    merged.entries.emplace_back(key, std::move(list));
  } else if (entity && entity_kind == "groups" && name == "name" && is_generated_group_name(ov) &&
             is_generated_group_name(tv)) {
    decide(name, "both are generated group names: this Mac's own");
    keep(ov);
  } else if (entity && is_computed_entity_field(entity_kind, name)) {
    decide(name, fmt::format("computed for the {} entity from this Mac's index: this Mac's own; the next pass "
                             "writes it again",
                             entity_kind));
    keep(ov);
  } else if (ov && !tv) {
    decide(name, "content beats none: ours");
    keep(ov);
  } else if (tv && !ov) {
    decide(name, "content beats none: theirs");
    keep(tv);
  } else {
    key_conflicts.push_back(fmt::format("`{}` changed on both Macs: ours={} theirs={}", name,
                                        base::trim(ov ? yaml_text(*ov) : ""), base::trim(tv ? yaml_text(*tv) : "")));
  }
}

// The text below the front matter: the side that changed it, else the side
// of the first decided group; none when both changed it and nothing decides.
std::optional<std::string> merged_note_body(const SplitNote& o, const SplitNote& t, const SplitNote& b,
                                            const std::vector<Decided>& decided,
                                            std::vector<MergeDecision>& decisions) {
  auto decide = [&](std::string_view field, std::string_view reason) { note_merge_decision(decisions, field, reason); };
  std::string body;
  if (o.body == t.body) {
    body = o.body;
  } else if (o.body == b.body) {
    body = t.body;
    decide("body", "only theirs changed");
  } else if (t.body == b.body) {
    body = o.body;
    decide("body", "only ours changed");
  } else if (!decided.empty()) {
    const Decided& first = decided.front();
    body = first.winner == Side::ours ? o.body : t.body;
    decide("body", fmt::format("follows the {} group: {}", first.group->content_key,
                               first.winner == Side::ours ? "ours" : "theirs"));
  } else {
    return std::nullopt;
  }
  return body;
}

}  // namespace

MergeOutcome merge_frontmatter_note(std::string_view path, const std::optional<std::string>& base,
                                    const std::string& ours, const std::string& theirs) {
  MergeOutcome out;
  if (ours == theirs) {
    out.merged = true;
    out.text = ours;
    return out;
  }
  if (path.starts_with("Notes/status/") || path.starts_with("Notes/transcriptions/") ||
      path.starts_with("Notes/questions/")) {
    out.merged = true;
    out.text = ours;
    note_merge_decision(out.decisions, "file", "mirror-derived: this Mac's copy, regenerated within seconds anyway");
    return out;
  }
  SplitNote b = base ? split_note_for_merge(*base) : SplitNote{std::nullopt, {}};
  SplitNote o = split_note_for_merge(ours);
  SplitNote t = split_note_for_merge(theirs);
  if (!o.front_matter || !t.front_matter) {
    out.reason = fmt::format("{}: both Macs changed the text and git could not merge the lines", path);
    return out;
  }
  const Value& om = *o.front_matter;
  const Value& tm = *t.front_matter;
  auto decide = [&](std::string_view field, std::string_view reason) {
    note_merge_decision(out.decisions, field, reason);
  };

  const Value* bm = b.front_matter ? &*b.front_matter : nullptr;
  const std::vector<Decided> decided = decide_content_groups(om, tm, bm, o, t, out.decisions);
  const std::vector<const Value*> keys = merge_key_order(om, tm);

  std::string entity_kind;
  if (auto kind = decisions::entity_kind_of_registry_path(path)) entity_kind = std::move(*kind);
  Value merged;
  merged.kind = Kind::Mapping;
  std::vector<std::string> key_conflicts;
  for (const Value* key : keys) {
    const std::string name = key_name(*key);
    const Value* ov = find_merge_key(om, *key);
    const Value* tv = find_merge_key(tm, *key);
    const Value* bv = b.front_matter ? find_merge_key(*b.front_matter, *key) : nullptr;
    auto keep = [&](const Value* v) {
      if (v) merged.entries.emplace_back(*key, *v);
    };
    if (ov && tv && *ov == *tv) {
      keep(ov);
      continue;
    }
    const Decided* in_group = nullptr;
    for (const auto& d : decided) {
      if (key->kind == Kind::String &&
          std::find(d.group->keys.begin(), d.group->keys.end(), name) != d.group->keys.end()) {
        in_group = &d;
        break;
      }
    }
    if (in_group) {
      keep(in_group->winner == Side::ours ? ov : tv);
      continue;
    }
    if (ov && !bv && !tv) {
      decide(name, "only ours changed");
      keep(ov);
      continue;
    }
    if (ov && bv && *ov == *bv) {
      decide(name, "only theirs changed");
      keep(tv);
      continue;
    }
    if (!ov && !bv) {
      decide(name, "only theirs changed");
      keep(tv);
      continue;
    }
    if (tv && bv && *tv == *bv) {
      decide(name, "only ours changed");
      keep(ov);
      continue;
    }
    // Both sides changed the key.
    merge_key_changed_on_both(*key, name, ov, tv, entity_kind, merged, out.decisions, key_conflicts);
  }
  if (!key_conflicts.empty()) {
    std::string joined;
    for (const auto& c : key_conflicts) joined += (joined.empty() ? "" : "; ") + c;
    out.reason = fmt::format("{}: {}", path, joined);
    return out;
  }

  std::optional<std::string> body = merged_note_body(o, t, b, decided, out.decisions);
  if (!body) {
    out.reason =
        fmt::format("{}: both Macs changed the text below the frontmatter and no derived fact decides it", path);
    return out;
  }
  std::string yaml = merged.entries.empty() ? std::string() : yaml_text(merged);
  if (!yaml.empty() && yaml.back() != '\n') yaml += '\n';
  out.merged = true;
  out.text = "---\n" + yaml + "---\n" + *body;
  return out;
}

}  // namespace qm::merge_driver
