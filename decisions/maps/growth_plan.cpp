#include "decisions/maps/growth_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/text.h"
#include "base/unicode.h"
#include "decisions/answer_attachment.h"
#include "decisions/card_frontmatter.h"
#include "decisions/life_periods.h"

namespace qm::decisions::maps {

namespace {

using base::trim;

const std::vector<std::string_view> kSectors = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};
const std::vector<std::string_view> kStandings = {"focus", "active", "parked"};
const std::vector<std::string_view> kStages = {"finds", "understands", "tries", "first_value", "pays", "stays"};
const std::vector<std::string_view> kStatuses = {"live", "done", "stopped"};
const std::vector<std::string_view> kCurves = {"step", "linear", "exponential", "s_curve"};
const std::vector<std::string_view> kVerdicts = {"worked", "nothing", "too_early", "could_not_measure", "learned"};

bool in(const std::vector<std::string_view>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string normal_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  std::string_view rest = out;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return std::string(rest);
}

Problem file_problem(std::string_view file, std::string message) {
  return Problem{std::string(file), std::nullopt, std::move(message)};
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    std::string_view line = text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

struct SectorLine {
  std::string sector;
  std::string standing;
  std::optional<std::string> why;
};

std::vector<SectorLine> read_sector_lines(std::string_view path, std::string_view text,
                                          std::vector<Problem>& problems) {
  std::vector<SectorLine> out;
  bool in_sectors = false;
  for (std::string_view line : lines_of(note_body(text))) {
    if (line.starts_with("## ")) {
      in_sectors = base::ascii_lower(trim(line.substr(3))) == "sectors";
      continue;
    }
    if (!in_sectors) continue;
    const std::string_view item = trim(line);
    if (!item.starts_with("- ")) continue;
    const std::string_view rest = item.substr(2);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (pieces.size() < 2) {
      const std::size_t dot = rest.find(" · ", start);
      if (dot == std::string_view::npos) break;
      pieces.push_back(trim(rest.substr(start, dot - start)));
      start = dot + std::string_view(" · ").size();
    }
    pieces.push_back(trim(rest.substr(start)));
    if (pieces.size() < 2) {
      problems.push_back(file_problem(
          path, fmt::format("`## Sectors` line `{}` is not `- <sector> · focus|active|parked · <why>`", rest)));
      continue;
    }
    if (!in(kSectors, pieces[0])) {
      problems.push_back(file_problem(
          path, fmt::format("`## Sectors`: `{}` is not a sector ({})", pieces[0], fmt::join(kSectors, ", "))));
      continue;
    }
    if (!in(kStandings, pieces[1])) {
      problems.push_back(
          file_problem(path, fmt::format("`## Sectors`: `{}` is not focus, active or parked", pieces[1])));
      continue;
    }
    SectorLine sector{std::string(pieces[0]), std::string(pieces[1]), std::nullopt};
    if (pieces.size() == 3) {
      // A citation alone (the piece trimmed to "— source: ...") is no reason.
      const std::string piece = " " + std::string(pieces[2]);
      std::string_view why = piece;
      if (const std::size_t at = why.find(" — source:"); at != std::string_view::npos) why = why.substr(0, at);
      why = trim(why);
      if (!why.empty()) sector.why = std::string(why);
    }
    out.push_back(std::move(sector));
  }
  return out;
}

std::vector<std::string> review_dates(std::string_view value) {
  value = trim(value);
  while (value.starts_with('[')) value.remove_prefix(1);
  while (value.ends_with(']')) value.remove_suffix(1);
  std::vector<std::string> dates;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    std::string_view piece =
        trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (piece.size() >= 2 && (piece.front() == '\'' || piece.front() == '"') && piece.back() == piece.front()) {
      piece = piece.substr(1, piece.size() - 2);
    }
    if (!piece.empty()) dates.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return dates;
}

}  // namespace

std::optional<std::string> bet_choice(std::string_view text, std::string_view key,
                                      const std::vector<std::string_view>& vocabulary, std::string_view file,
                                      std::vector<Problem>& problems) {
  auto value = frontmatter_field(text, key);
  if (!value) {
    problems.push_back(file_problem(file, fmt::format("the bet has no `{}:` ({})", key, fmt::join(vocabulary, " | "))));
  } else if (!in(vocabulary, *value)) {
    problems.push_back(
        file_problem(file, fmt::format("`{}: {}` is not one of {}", key, *value, fmt::join(vocabulary, ", "))));
  }
  return value;
}

Bet read_bet(std::string_view path, std::string_view slug, std::string_view text, std::vector<Problem>& problems) {
  Bet bet;
  bet.slug = std::string(slug);
  bet.file = std::string(path);
  if (frontmatter_field(text, "record") != "bet")
    problems.push_back(file_problem(path, "a file in bets/ needs `record: bet`"));
  for (std::string_view key : {"title", "started", "hypothesis", "metric", "baseline", "effect", "review", "stop"}) {
    if (!frontmatter_field(text, key)) {
      problems.push_back(file_problem(path, fmt::format("the bet has no `{}:` (growth-plan § Bets)", key)));
    }
  }
  bet.sector = bet_choice(text, "sector", kSectors, path, problems);
  bet.stage = bet_choice(text, "stage", kStages, path, problems);
  bet.status = bet_choice(text, "status", kStatuses, path, problems);
  bet.curve = bet_choice(text, "curve", kCurves, path, problems);
  if (const auto probability = frontmatter_field(text, "probability"); !probability) {
    problems.push_back(file_problem(path, "the bet has no `probability:` (0 to 1: the chance it works at all)"));
  } else {
    const std::string_view digits = trim(*probability);
    double value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && end == digits.data() + digits.size() && !std::isnan(value) && value >= 0 && value <= 1) {
      bet.probability = value;
    } else {
      problems.push_back(
          file_problem(path, fmt::format("`probability: {}` is not a number from 0 to 1", *probability)));
    }
  }
  if (const auto started = frontmatter_field(text, "started"); started && !parse_iso_date(*started)) {
    problems.push_back(file_problem(path, fmt::format("`started: {}` is not YYYY-MM-DD", *started)));
  }
  if (const auto review = frontmatter_field(text, "review")) bet.review = review_dates(*review);
  for (const std::string& date : bet.review) {
    if (!parse_iso_date(date))
      problems.push_back(file_problem(path, fmt::format("review date `{}` is not YYYY-MM-DD", date)));
  }
  bet.verdict = frontmatter_field(text, "verdict");
  if (bet.status == "done") {
    if (!bet.verdict) {
      problems.push_back(
          file_problem(path, fmt::format("a done bet needs `verdict:` ({})", fmt::join(kVerdicts, " | "))));
    } else if (!in(kVerdicts, *bet.verdict)) {
      problems.push_back(
          file_problem(path, fmt::format("`verdict: {}` is not one of {}", *bet.verdict, fmt::join(kVerdicts, ", "))));
    }
  }
  bet.title = frontmatter_field(text, "title");
  return bet;
}

std::optional<Plan> read_map_plan(const VaultFileSet& files, std::string_view map, std::string_view as_of) {
  if (!is_safe_file_name(map)) return std::nullopt;
  const std::string folder = fmt::format("Notes/lurewell/maps/{}/", map);
  const std::string bets_folder = folder + "bets/";
  const std::string *map_md = nullptr, *baseline = nullptr, *strategy = nullptr, *message = nullptr;
  std::vector<std::pair<std::string, const std::string*>> bet_files;
  for (const auto& [raw, text] : files) {
    const std::string path = normal_path(raw);
    if (!path.starts_with(folder)) continue;
    const std::string_view rest = std::string_view(path).substr(folder.size());
    if (rest == "map.md")
      map_md = &text;
    else if (rest == "baseline.md")
      baseline = &text;
    else if (rest == "strategy.md")
      strategy = &text;
    else if (rest == "research/message.md")
      message = &text;
    else if (path.starts_with(bets_folder)) {
      const std::string_view name = std::string_view(path).substr(bets_folder.size());
      if (name.find('/') == std::string_view::npos && name.size() >= 3 && name.ends_with(".md")) {
        bet_files.emplace_back(path, &text);
      }
    }
  }
  if (!map_md) return std::nullopt;

  Plan plan;
  if (!baseline) {
    plan.todo.push_back("baseline: write baseline.md, the funnel measured stage by stage (growth-plan §1)");
  } else {
    if (frontmatter_field(*baseline, "record") != "baseline") {
      plan.problems.push_back(file_problem(folder + "baseline.md", "baseline.md needs `record: baseline`"));
    }
    const auto lines = lines_of(*baseline);
    const bool ours = std::any_of(lines.begin(), lines.end(),
                                  [](std::string_view line) { return base::ascii_lower(trim(line)) == "## ours"; });
    if (!ours) plan.todo.push_back("baseline: list the person's own accounts, devices and addresses under `## Ours`");
  }
  if (!message) {
    plan.todo.push_back(
        "research: write research/message.md, the core message, and the rest of research/ (growth-plan §2)");
  }
  std::vector<SectorLine> sector_lines;
  if (!strategy) {
    plan.todo.push_back("strategy: decide strategy.md with the person through strategy cards (growth-plan §3)");
  } else {
    sector_lines = read_sector_lines(folder + "strategy.md", *strategy, plan.problems);
    if (sector_lines.empty()) {
      plan.todo.push_back("strategy: `## Sectors` in strategy.md says which sectors to focus on and which are parked");
    }
  }

  std::sort(bet_files.begin(), bet_files.end());
  for (const auto& [path, text] : bet_files) {
    const std::string_view name = std::string_view(path).substr(bets_folder.size());
    plan.bets.push_back(read_bet(path, name.substr(0, name.size() - 3), *text, plan.problems));
  }

  for (std::string_view sector : kSectors) {
    SectorPlan entry{std::string(sector), std::nullopt, std::nullopt, {}};
    const auto line =
        std::find_if(sector_lines.begin(), sector_lines.end(), [&](const SectorLine& l) { return l.sector == sector; });
    if (line != sector_lines.end()) {
      entry.standing = line->standing;
      entry.why = line->why;
    }
    for (const Bet& bet : plan.bets) {
      if (bet.sector == sector && bet.status == "live") entry.live.push_back(bet.slug);
    }
    if (!sector_lines.empty() && entry.live.empty() && entry.standing != "parked") {
      plan.todo.push_back(fmt::format("bets: {} has no live bet and is not parked in strategy.md", sector));
    }
    plan.sectors.push_back(std::move(entry));
  }

  if (const auto today = parse_iso_date(as_of)) {
    for (const Bet& bet : plan.bets) {
      if (bet.status != "live") continue;
      std::optional<std::pair<std::int64_t, std::string>> earliest;
      for (const std::string& date : bet.review) {
        const auto day = parse_iso_date(date);
        if (day && (!earliest || *day < earliest->first)) earliest.emplace(*day, date);
      }
      if (earliest && earliest->first <= *today) plan.reviews_due.push_back({bet.slug, earliest->second});
    }
  }
  return plan;
}

}  // namespace qm::decisions::maps
