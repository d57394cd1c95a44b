#include "decisions/maps/step_back.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"

namespace qm::decisions::maps {
namespace {

using namespace step_back;

bool is_date(std::string_view text) { return text.size() == 10 && parse_iso_date(text).has_value(); }

// The first ten bytes of a text when they are a date.
std::optional<std::string> date_head(std::string_view text) {
  if (text.size() < 10 || !is_date(text.substr(0, 10))) return std::nullopt;
  return std::string(text.substr(0, 10));
}

std::string normalise_slashes(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

std::string normalise(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  while (p.starts_with("./")) p.erase(0, 2);
  return p;
}

struct Bet {
  std::string name;
  std::string text;
};

struct MapFiles {
  std::optional<std::string> strategy, baseline, tallies;
  bool has_map = false;
  std::vector<Bet> bets;
  std::optional<std::string> latest_step_back;
};

MapFiles read_map_files(const VaultFileSet& files, std::string_view map) {
  MapFiles out;
  const std::string prefix = "Notes/lurewell/maps/" + std::string(map) + "/";
  for (const auto& [raw, text] : files) {
    const std::string path = normalise(raw);
    if (!path.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    if (rest == "strategy.md")
      out.strategy = text;
    else if (rest == "map.md")
      out.has_map = true;
    else if (rest == "baseline.md")
      out.baseline = text;
    else if (rest == "tallies.md")
      out.tallies = text;
    else if (rest.starts_with("reviews/")) {
      const std::string_view name = rest.substr(8);
      if (name.find('/') != std::string_view::npos || name.size() <= 12 || !name.ends_with("-step-back.md")) continue;
      if (auto date = date_head(base::trim(name)); date && (!out.latest_step_back || *date > *out.latest_step_back))
        out.latest_step_back = *date;
    } else if (rest.starts_with("bets/")) {
      const std::string_view name = rest.substr(5);
      if (name.find('/') != std::string_view::npos || !name.ends_with(".md") || name.size() < 3) continue;
      out.bets.push_back({std::string(name.substr(0, name.size() - 3)), text});
    }
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> split_at(std::string_view text, std::string_view sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = text.find(sep);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return out;
    text.remove_prefix(at + sep.size());
  }
}

std::string_view strip_ends(std::string_view text, std::string_view chars) {
  while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

bool in_window(std::string_view date, std::string_view since, std::string_view today) {
  return date > since && date <= today;
}

std::optional<StepBackReason> bet_reason(const Bet& bet, std::string_view since, std::string_view today) {
  const auto status = frontmatter_text(bet.text, "status");
  if (status == "live") {
    const auto review = frontmatter_text(bet.text, "review");
    if (!review) return std::nullopt;
    std::optional<std::string> earliest;
    for (std::string_view item : split_at(strip_ends(*review, "[]"), ",")) {
      const std::string_view d = strip_ends(base::trim(item), "'\"");
      if (is_date(d) && in_window(d, since, today) && (!earliest || d < *earliest)) earliest = std::string(d);
    }
    if (earliest) return BetDue{bet.name, *earliest};
    return std::nullopt;
  }
  if (status == "done" || status == "stopped") {
    std::optional<std::string> end;
    if (auto ended = frontmatter_text(bet.text, "ended")) end = date_head(*ended);
    if (!end) {
      for (std::string_view line : split_lines(bet.text)) {
        const std::string_view t = base::trim(line);
        if (!t.starts_with("- ")) continue;
        if (auto d = date_head(base::trim(t.substr(2))); d && (!end || *d > *end)) end = d;
      }
    }
    if (!end || !in_window(*end, since, today)) return std::nullopt;
    return BetFinished{bet.name, frontmatter_text(bet.text, "verdict").value_or(*status)};
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_count(std::string_view field) {
  std::string digits;
  for (char c : field)
    if (c != ',' && c != ' ' && c != '\t') digits += c;
  std::string_view d = digits;
  if (d.starts_with('+')) d.remove_prefix(1);
  if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(d.data(), d.data() + d.size(), value);
  if (ec != std::errc() || ptr != d.data() + d.size()) return std::nullopt;
  return value;
}

void measured_reasons(const MapFiles& m, std::string_view since, std::string_view today,
                      std::vector<StepBackReason>& out) {
  std::vector<TallyEntry> entries;
  for (const auto* text : {&m.baseline, &m.tallies})
    if (*text)
      for (TallyEntry& e : read_tally_lines(**text))
        if (e.date <= today) entries.push_back(std::move(e));
  std::map<std::string, std::pair<const TallyEntry*, const TallyEntry*>> by_label;  // now, before
  for (const TallyEntry& e : entries) {
    auto& [now, before] = by_label[e.label];
    auto& slot = e.date > since ? now : before;
    if (!slot || e.date >= slot->date) slot = &e;
  }
  for (const auto& [label, pair] : by_label) {
    const auto [now, before] = pair;
    if (!now) continue;
    const bool paying = label.starts_with("pays");
    bool moved;
    if (before) {
      if (before->count == 0 && paying)
        moved = now->count != 0;
      else {
        const std::uint64_t d = now->count > before->count ? now->count - before->count : before->count - now->count;
        moved = d >= 5 && static_cast<unsigned __int128>(d) * 2 >= before->count;
      }
    } else {
      moved = paying ? now->count != 0 : now->count >= 5;
    }
    if (moved)
      out.emplace_back(std::in_place_type<Measured>, label, now->count,
                       before ? std::optional<std::uint64_t>(before->count) : std::nullopt);
  }
}

bool answered_by_agent(std::string_view who) {
  std::string lower(who);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view p : {"dreamer", "agent", "claude", "codex"})
    if (lower.starts_with(p)) return true;
  return false;
}

}  // namespace

std::optional<std::string> frontmatter_text(std::string_view text, std::string_view key) {
  auto v = frontmatter_field(text, key);
  if (!v) return std::nullopt;
  std::string t(base::trim(*v));
  if (t.empty()) return std::nullopt;
  return t;
}

bool is_map_step_back_page(std::string_view path, std::string_view map) {
  const std::string p = normalise_slashes(path);
  return p.find("Notes/lurewell/maps/" + std::string(map) + "/reviews/") != std::string::npos &&
         p.ends_with("-step-back.md");
}

bool is_step_back_page(std::string_view path) {
  const std::string p = normalise_slashes(path);
  return p.find("Notes/lurewell/maps/") != std::string::npos && p.find("/reviews/") != std::string::npos &&
         p.ends_with("-step-back.md");
}

std::vector<TallyEntry> read_tally_lines(std::string_view text) {
  std::vector<TallyEntry> out;
  for (std::string_view line : split_lines(text)) {
    line = base::trim(line);
    while (line.starts_with("- ")) line.remove_prefix(2);
    line = line.substr(0, line.find(" — source:"));
    const auto fields = split_at(line, " · ");
    if (fields.size() < 4 || !is_date(fields[0])) continue;
    const std::size_t count_at = fields.size() == 4 ? 2 : 3;
    const auto count = parse_count(fields[count_at]);
    if (!count) continue;
    std::string label;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      if (i == count_at) continue;
      if (!label.empty()) label += " · ";
      label += fields[i];
    }
    if (const std::size_t via = label.find(" · via "); via != std::string::npos) label.resize(via);
    out.push_back({std::move(label), std::string(fields[0]), *count});
  }
  return out;
}

std::optional<StepBack> step_back_due(const VaultFileSet& files, std::string_view map, std::string_view today,
                                      const std::vector<MapCardFacts>& cards) {
  const MapFiles m = read_map_files(files, map);
  if (!m.strategy || !m.has_map || !is_date(today)) return std::nullopt;
  for (const MapCardFacts& card : cards)
    if (card.status == "open" && card.review && is_map_step_back_page(*card.review, map)) return std::nullopt;
  std::optional<std::string> since = m.latest_step_back;
  if (!since)
    if (auto decided = frontmatter_text(*m.strategy, "decided")) since = date_head(*decided);
  StepBack due{std::string(map),
               "Notes/lurewell/maps/" + std::string(map) + "/reviews/" + std::string(today) + "-step-back.md",
               {},
               since};
  if (!since) {
    due.reasons.push_back(NeverHad{});
    return due;
  }
  if (*since >= today) return std::nullopt;

  std::vector<Bet> bets = m.bets;
  std::sort(bets.begin(), bets.end(),
            [](const Bet& a, const Bet& b) { return a.name != b.name ? a.name < b.name : a.text < b.text; });
  for (const Bet& bet : bets)
    if (auto r = bet_reason(bet, *since, today)) due.reasons.push_back(std::move(*r));
  measured_reasons(m, *since, today, due.reasons);
  std::uint64_t answered = 0;
  for (const MapCardFacts& card : cards) {
    if (card.books != map || card.status != "answered") continue;
    if (card.review && is_step_back_page(*card.review)) continue;
    if (card.answered_by && answered_by_agent(*card.answered_by)) continue;
    if (!card.answered_at) continue;
    const auto at = date_head(base::trim(*card.answered_at));
    if (at && *at > *since) ++answered;
  }
  if (answered >= 10) due.reasons.push_back(CardsAnswered{answered});
  if (due.reasons.empty()) {
    const std::int64_t days = *parse_iso_date(today) - *parse_iso_date(*since);
    if (days >= 14) due.reasons.push_back(DaysPassed{days});
  }
  if (due.reasons.empty()) return std::nullopt;
  return due;
}

std::string step_back_reason_text(const StepBackReason& reason) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, NeverHad>)
          return "this map has a strategy and has never had a step-back";
        else if constexpr (std::is_same_v<T, BetDue>)
          return fmt::format("bet `{}` came due for review on {}", r.bet, r.on);
        else if constexpr (std::is_same_v<T, BetFinished>)
          return fmt::format("bet `{}` finished: `{}`", r.bet, r.verdict);
        else if constexpr (std::is_same_v<T, Measured>)
          return r.before ? fmt::format("a measured number moved: {}, {} to {}", r.label, *r.before, r.now)
                          : fmt::format("a number is measured for the first time: {}, {}", r.label, r.now);
        else if constexpr (std::is_same_v<T, CardsAnswered>)
          return fmt::format("the person has answered {} of this map's cards", r.count);
        else
          return fmt::format("{} days have passed with no other reason", r.days);
      },
      reason);
}

std::string step_back_reason_debug(const StepBackReason& reason) {
  return std::visit(
      [](const auto& r) -> std::string {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, NeverHad>)
          return "First";
        else if constexpr (std::is_same_v<T, BetDue>)
          return fmt::format("BetReviewDue {{ bet: {:?}, date: {:?} }}", r.bet, r.on);
        else if constexpr (std::is_same_v<T, BetFinished>)
          return fmt::format("BetFinished {{ bet: {:?}, verdict: {:?} }}", r.bet, r.verdict);
        else if constexpr (std::is_same_v<T, Measured>)
          return fmt::format("NumbersMoved {{ what: {:?}, from: {}, to: {} }}", r.label,
                             r.before ? fmt::format("{}", *r.before) : std::string("none"), r.now);
        else if constexpr (std::is_same_v<T, CardsAnswered>)
          return fmt::format("Answers {{ count: {} }}", r.count);
        else
          return fmt::format("Floor {{ days: {} }}", r.days);
      },
      reason);
}

std::string step_back_reasons_debug(const std::vector<StepBackReason>& reasons) {
  std::string out = "[";
  for (std::size_t i = 0; i < reasons.size(); ++i) out += (i ? ", " : "") + step_back_reason_debug(reasons[i]);
  return out + "]";
}

std::string step_back_instruction(const StepBack& due) {
  std::string out = fmt::format("**This round is a step-back for map `{}`**{}, because:", due.map,
                                due.since ? " since " + *due.since : std::string());
  for (const StepBackReason& r : due.reasons) out += "\n- " + step_back_reason_text(r);
  out += fmt::format(
      "\n\nBefore any small step, follow growth-plan § *Step-back reviews*: read the whole map like a growth "
      "strategist, write the page `{}` (the funnel with its numbers, the bets across the six sectors with their "
      "results and verdicts, the one bottleneck, what to stop, and two or three strategic directions), then ask ONE "
      "card about it: `books: {}`, `review:` that page, and the directions as its `suggested_actions`. Until it is "
      "answered, ask no other card about growth on this map; anything you need to carry on (a sign-in, a code, a "
      "merge, a restart) goes into the map's one `chores` card (growth-round § *Things I need from you*). When the "
      "person answers, write their words into `strategy.md` and change the plan and bets to follow them.",
      due.page, due.map);
  return out;
}

}  // namespace qm::decisions::maps
