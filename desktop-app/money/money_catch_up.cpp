#include "desktop-app/money/money_catch_up.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/text.h"
#include "decisions/card_frontmatter.h"
#include "desktop-app/daemon_link/daemon_calls.h"
#include "desktop-app/money/money_books.h"

namespace fs = std::filesystem;

namespace qm::desktop {

namespace {

struct CatchUpAsk {
  std::string release;
  std::optional<std::string> mode;
  std::vector<std::string> skill_changes;
};

std::optional<std::vector<std::uint64_t>> version_parts(std::string_view text) {
  std::vector<std::uint64_t> parts;
  text = base::trim(text);
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    parts.push_back(n);
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<std::string> field(std::string_view text, std::string_view key) {
  return decisions::frontmatter_field(text, key);
}

std::string ids_in_backquotes(const std::vector<SkillChange>& changes) {
  std::string out;
  for (const auto& c : changes) out += (out.empty() ? "`" : ", `") + c.id + "`";
  return out;
}

std::optional<SkillChange> read_change_line(std::string_view raw) {
  const std::string_view line = base::trim(raw);
  if (!line.starts_with("- `")) return std::nullopt;
  const std::string_view after = line.substr(3);
  const std::size_t close = after.find('`');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string> pieces;
  std::string_view rest = after.substr(close + 1);
  constexpr std::string_view dot = "\u00B7";
  while (true) {
    const std::size_t at = rest.find(dot);
    pieces.emplace_back(base::trim(rest.substr(0, at)));
    if (at == std::string_view::npos) break;
    rest.remove_prefix(at + dot.size());
  }
  if (pieces.size() < 4 || !pieces[0].empty()) return std::nullopt;
  if (pieces[1] != "reshape" && pieces[1] != "fetch") return std::nullopt;
  if (!version_parts(pieces[2])) return std::nullopt;
  std::string text = pieces[3];
  for (std::size_t i = 4; i < pieces.size(); ++i) text += " \u00B7 " + pieces[i];
  return SkillChange{std::string(after.substr(0, close)), pieces[2], text, pieces[1] == "fetch"};
}

}  // namespace

PutOffReleases& money_put_off_releases(StateTables& tables) { return tables.get<PutOffReleases>(); }

bool version_at_least(std::string_view a, std::string_view b) {
  auto x = version_parts(a), y = version_parts(b);
  if (!x || !y) return false;
  return !std::lexicographical_compare(x->begin(), x->end(), y->begin(), y->end());
}

std::vector<std::string> read_skill_changes(std::string_view text) {
  auto value = field(text, "skill_changes");
  if (!value) return {};
  std::string_view v = *value;
  v = base::trim(v.substr(0, v.find('#')));
  if (v.starts_with('[')) v.remove_prefix(1);
  if (v.ends_with(']')) v.remove_suffix(1);
  std::vector<std::string> ids;
  while (true) {
    const std::size_t comma = v.find(',');
    std::string_view piece = base::trim(v.substr(0, comma));
    while (!piece.empty() && (piece.front() == '"' || piece.front() == '\'')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '"' || piece.back() == '\'')) piece.remove_suffix(1);
    piece = base::trim(piece);
    if (!piece.empty()) ids.emplace_back(piece);
    if (comma == std::string_view::npos) return ids;
    v.remove_prefix(comma + 1);
  }
}

std::vector<SkillChange> read_skill_change_block(std::string_view skill) {
  constexpr std::string_view begin = "<!-- skill-changes: begin -->", end = "<!-- skill-changes: end -->";
  const std::size_t from = skill.find(begin);
  if (from == std::string_view::npos) return {};
  const std::size_t to = skill.find(end, from + begin.size());
  if (to == std::string_view::npos) return {};
  std::string_view block = skill.substr(from + begin.size(), to - from - begin.size());
  std::vector<SkillChange> changes;
  while (!block.empty()) {
    const std::size_t nl = block.find('\n');
    if (auto change = read_change_line(block.substr(0, nl))) changes.push_back(std::move(*change));
    if (nl == std::string_view::npos) break;
    block.remove_prefix(nl + 1);
  }
  return changes;
}

std::optional<CatchUpPlan> catch_up_plan(StateTables& tables, bool wanted, bool held_back, bool honour_put_off) {
  std::vector<CatchUpAsk> asks;
  const fs::path asks_folder = money_folder_path(tables, decisions::MoneyEntry::asks);
  for (const auto& name : list_md_files(asks_folder)) {
    auto text = read_nonblank_file(asks_folder / name);
    if (!text || field(*text, "verb") != "catch up") continue;
    auto release = field(*text, "release");
    if (!release || release->empty()) continue;
    auto mode = field(*text, "mode");
    if (mode) mode = std::string(base::trim(*mode));
    asks.push_back({*release, mode, read_skill_changes(*text)});
  }
  std::vector<std::string> put_off;
  if (honour_put_off) {
    auto held = money_put_off_releases(tables).lock();
    if (!held.damaged()) put_off = *held;
  }
  const std::string skill = read_nonblank_file(vault_root_dir() / ".claude/skills/money-act/SKILL.md").value_or("");
  const std::string round = read_nonblank_file(money_folder_path(tables, decisions::MoneyEntry::round)).value_or("");
  if (!wanted || held_back) return std::nullopt;

  const auto done = read_skill_changes(round);
  std::vector<SkillChange> left;
  for (auto& change : read_skill_change_block(skill)) {
    if (std::find(done.begin(), done.end(), change.id) != done.end()) continue;
    const bool covered = std::any_of(asks.begin(), asks.end(), [&](const CatchUpAsk& ask) {
      if (!version_at_least(ask.release, change.version)) return false;
      return ask.skill_changes.empty() ||
             std::find(ask.skill_changes.begin(), ask.skill_changes.end(), change.id) != ask.skill_changes.end() ||
             (ask.mode == "reports" && change.fetch);
    });
    if (!covered) left.push_back(std::move(change));
  }
  if (left.empty()) return std::nullopt;
  CatchUpPlan plan;
  plan.release = left.front().version;
  for (const auto& change : left) {
    if (!version_at_least(plan.release, change.version)) plan.release = change.version;
    (change.fetch ? plan.fetch : plan.reshape).push_back(change);
  }
  if (std::find(put_off.begin(), put_off.end(), plan.release) != put_off.end()) return std::nullopt;
  return plan;
}

std::string update_ask_prompt(const CatchUpPlan& plan, bool reports_only) {
  std::string text =
      reports_only ? "After an update, the person pressed *Just the reports, no sign-in* on the catch-up card. Do only "
                     "the entries that rewrite from what is already here, from the skill's \"After an update\" list"
                   : "After an update, the person pressed *Update now* on the catch-up card. Do the entries this vault "
                     "has not had, from the skill's \"After an update\" list";
  if (!plan.reshape.empty()) text += ", reshape first: " + ids_in_backquotes(plan.reshape);
  if (!plan.fetch.empty()) {
    if (reports_only) {
      text += fmt::format(". Sign in nowhere and read no source again; {} wait for another time",
                          ids_in_backquotes(plan.fetch));
    } else {
      text += fmt::format("{}fetch: {}, asking for each sign-in as a round always does",
                          plan.reshape.empty() ? ": " : "; then ", ids_in_backquotes(plan.fetch));
    }
  }
  text +=
      ". Add each id to `skill_changes:` in `round.md` the moment its work is done, and mark the ask done in `asks/`.";
  return text;
}

}  // namespace qm::desktop
