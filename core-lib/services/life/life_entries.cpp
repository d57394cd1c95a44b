#include "core-lib/services/life/life_entries.h"

#include <fmt/core.h>

#include <algorithm>
#include <system_error>

#include "core-lib/services/record_list_steps.h"
#include "base/text.h"
#include "base/unicode.h"

namespace qm::life {
namespace fs = std::filesystem;
using decisions::format_ymd;

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string join(const std::vector<std::string_view>& lines, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

// Runs of exactly four ASCII digits.
std::vector<std::int32_t> four_digit_years(std::string_view line) {
  std::vector<std::int32_t> years;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] < '0' || line[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
    if (j - i == 4) years.push_back(std::stoi(std::string(line.substr(i, 4))));
    i = j;
  }
  return years;
}

constexpr std::string_view kKnownSections[] = {"Outline",
                                               "Day by day",
                                               "Month by month",
                                               "From the archive",
                                               "Notes for the month",
                                               "What I'd like to know",
                                               "What the archive shows"};
bool is_known_section(std::string_view h) {
  return std::find(std::begin(kKnownSections), std::end(kKnownSections), h) != std::end(kKnownSections);
}

}  // namespace

std::optional<fs::path> life_entry_path(const fs::path& life_dir, const LifePeriod& p) {
  const CivilDate& f = p.first;
  switch (p.kind) {
    case PeriodKind::decade:
      return life_dir / "decades" / (p.label + ".md");
    case PeriodKind::year:
      return life_dir / "years" / fmt::format("{:04}.md", f.year);
    case PeriodKind::window:
    case PeriodKind::quarter:
      return life_dir / "periods" / (p.label + ".md");
    case PeriodKind::month:
      return life_dir / "months" / fmt::format("{:04}", f.year) / fmt::format("{:02}.md", f.month);
    case PeriodKind::week: {
      auto [year, week] = decisions::iso_week(f);
      return life_dir / "weeks" / fmt::format("{:04}", year) / fmt::format("W{:02}.md", week);
    }
    case PeriodKind::day:
      return life_dir / "days" / fmt::format("{:04}", f.year) / fmt::format("{:02}", f.month) /
             fmt::format("{:02}.md", f.day);
    case PeriodKind::range:
      return life_dir / "events" / fmt::format("{:04}", f.year) /
             fmt::format("{}-{}.md", format_ymd(p.first), format_ymd(p.last));
    case PeriodKind::life:
    case PeriodKind::era:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<LifeEvent> list_life_events(const fs::path& life_dir) {
  std::vector<LifeEvent> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(life_dir / "events", fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) {
      ec.clear();
      continue;
    }
    // Depth 0 is a file directly in the folder; three levels of folders at most.
    if (it.depth() >= 2 && it->is_directory(ec)) it.disable_recursion_pending();
    const fs::path& path = it->path();
    if (path.extension() != ".md") continue;
    auto text = read_text_file(path);
    if (!text) continue;
    FrontmatterAndBody note = frontmatter_or_empty(*text);
    auto start = frontmatter_string(note.frontmatter, "start");
    if (!start) continue;
    const std::string end = frontmatter_string(note.frontmatter, "end").value_or(*start);
    auto period = decisions::parse_life_period(*start + ".." + end);
    if (!period || period->kind != PeriodKind::range) continue;
    out.push_back({std::move(*period), path, std::move(note.frontmatter), std::move(note.body)});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const LifeEvent& a, const LifeEvent& b) { return a.period.first > b.period.first; });
  return out;
}

std::vector<LifeEra> read_life_eras(const fs::path& life_dir, CivilDate today) {
  std::vector<LifeEra> out;
  auto text = read_text_file(life_dir / "eras.md");
  if (!text) return out;
  const std::string body = frontmatter_or_empty(*text).body;
  std::optional<std::pair<std::string, std::vector<std::string_view>>> open;
  auto close = [&] {
    if (!open) return;
    auto& [title, lines] = *open;
    std::size_t span = 0;
    while (span < lines.size() && base::trim(lines[span]).empty()) ++span;
    if (span < lines.size()) {
      const std::vector<std::int32_t> years = four_digit_years(lines[span]);
      if (!years.empty()) {
        const std::int32_t first = years.front();
        const std::string lower = base::unicode_lower(lines[span]);
        std::int32_t last = lower.find("present") != std::string::npos || lower.find("now") != std::string::npos
                                ? today.year
                                : years.back();
        last = std::max(last, first);
        LifeEra era;
        era.period = decisions::era_period(static_cast<unsigned>(out.size() + 1), {first, 1, 1}, {last, 12, 31});
        era.title = title;
        era.text = std::string(base::trim(join(lines, span + 1)));
        out.push_back(std::move(era));
      }
    }
    open.reset();
  };
  for (std::string_view line : split_lines(body)) {
    if (line.starts_with("## ")) {
      close();
      open.emplace(std::string(base::trim(line.substr(3))), std::vector<std::string_view>{});
    } else if (line.starts_with("# ") || line.starts_with("**20")) {
      close();
    } else if (open) {
      open->second.push_back(line);
    }
  }
  close();
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<LifeEntry> load_life_entry(const fs::path& life_dir, std::string_view label,
                                         const std::vector<LifeEvent>& events, const std::vector<LifeEra>& eras) {
  if (label.size() > 3 && label.starts_with("era-")) {
    for (const LifeEra& era : eras) {
      if (era.period.label != label) continue;
      LifeEntry e;
      e.period = era.period;
      e.frontmatter.kind = codec::yaml::Value::Kind::Mapping;
      e.body = era.text;
      e.title = era.title;
      e.path = life_dir / "eras.md";
      return e;
    }
    return std::nullopt;
  }
  auto period = decisions::parse_life_period(label);
  if (!period) return std::nullopt;
  if (period->kind == PeriodKind::range) {
    for (const LifeEvent& ev : events) {
      if (ev.period.label == period->label && ev.period.kind == PeriodKind::range && ev.period.first == period->first &&
          ev.period.last == period->last) {
        return LifeEntry{*period, ev.frontmatter, ev.body, frontmatter_string(ev.frontmatter, "title"), ev.path};
      }
    }
  }
  LifeEntry e;
  e.period = *period;
  std::string text;
  auto path = life_entry_path(life_dir, *period);
  if (path) text = read_text_file(*path).value_or(std::string());
  FrontmatterAndBody note = frontmatter_or_empty(text);
  e.frontmatter = std::move(note.frontmatter);
  e.body = std::move(note.body);
  e.title = frontmatter_string(e.frontmatter, "entry_title");
  std::error_code ec;
  if (path && fs::exists(*path, ec)) e.path = *path;
  return e;
}

EntryBody split_entry_sections(std::string_view body) {
  std::vector<std::string> rest;
  std::optional<std::vector<std::string>> draft;
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  std::optional<std::string> heading;
  for (std::string_view line : split_lines(body)) {
    if (line.starts_with("# ") && !heading &&
        std::all_of(rest.begin(), rest.end(), [](const std::string& l) { return base::trim(l).empty(); })) {
      continue;
    }
    if (line.starts_with("## ")) {
      std::string h(base::trim(line.substr(3)));
      if (h == "Draft")
        draft.emplace();
      else if (is_known_section(h))
        sections.emplace_back(h, std::vector<std::string>{});
      heading = std::move(h);
      continue;
    }
    if (heading) {
      if (*heading == "Draft") {
        draft->emplace_back(line);
      } else if (is_known_section(*heading)) {
        sections.back().second.emplace_back(line);
      } else {
        rest.push_back("## " + *heading);
        rest.emplace_back(line);
        heading.reset();
      }
      continue;
    }
    rest.emplace_back(line);
  }
  auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out += '\n';
      out += lines[i];
    }
    return std::string(base::trim(out));
  };
  EntryBody out;
  out.draft = joined(draft ? *draft : rest);
  out.sections = services::join_section_lines(std::move(sections));
  return out;
}

std::string entry_status(const YamlMap& fm) {
  const codec::yaml::Value* edited = fm.find("entry_edited");
  if (edited && edited->kind == codec::yaml::Value::Kind::Bool && edited->boolean) return "edited";
  if (frontmatter_string(fm, "entry")) return "drafted";
  const codec::yaml::Value* status = fm.find("status");
  if (status && status->kind == codec::yaml::Value::Kind::String &&
      (status->text == "drafted" || status->text == "outline")) {
    return status->text;
  }
  return "archive";
}

models::LifePiece life_entry_summary(const LifeEntry& entry, models::PieceCounts counts) {
  models::LifePiece s;
  const LifePeriod& p = entry.period;
  s.slug = p.label;
  s.kind = std::string(period_kind_name(p.kind));
  s.status = p.kind == PeriodKind::era ? "drafted" : entry_status(entry.frontmatter);
  if (p.kind == PeriodKind::era) {
    s.label = entry.title.value_or(std::string());
    s.title = entry.title;
  } else {
    s.label = period_title(p);
    s.title = entry.title;
  }
  s.start = format_ymd(p.first);
  s.end = format_ymd(p.last);
  s.written_at = frontmatter_string(entry.frontmatter, "entry_written_at");
  if (!s.written_at) s.written_at = frontmatter_string(entry.frontmatter, "written_at");
  s.photos = frontmatter_strings(entry.frontmatter, "photos");
  s.people = frontmatter_people(entry.frontmatter, 8);
  if (s.status != "archive") s.excerpt = lead_paragraph(split_entry_sections(entry.body).draft);
  s.counts = counts;
  if (entry.path) {
    s.path = entry.path->string();
    for (fs::path at = *entry.path; at.has_relative_path() && at != at.parent_path(); at = at.parent_path()) {
      if (at.filename() == "Notes") {
        std::string rel = entry.path->lexically_relative(at.parent_path()).generic_string();
        std::replace(rel.begin(), rel.end(), '\\', '/');
        s.rel = std::move(rel);
        break;
      }
    }
  }
  return s;
}

std::vector<std::string> child_period_labels(const LifePeriod& period, CivilDate today, std::int32_t first_year,
                                             const std::vector<LifeEvent>& events, const std::vector<LifeEra>& eras) {
  std::vector<std::string> out;
  if (period.kind == PeriodKind::life) {
    for (const LifeEra& era : eras) out.push_back(era.period.label);
  } else if (period.kind == PeriodKind::year) {
    for (const LifeEvent& ev : events) {
      if (ev.period.first.year == period.first.year) out.push_back(ev.period.label);
    }
  } else if (period.kind == PeriodKind::month) {
    for (const LifeEvent& ev : events) {
      if (ev.period.first <= period.last && ev.period.last >= period.first) out.push_back(ev.period.label);
    }
  }
  std::vector<std::string> children = decisions::child_period_labels(period, today, first_year);
  if (period.kind != PeriodKind::week && period.kind != PeriodKind::range)
    std::reverse(children.begin(), children.end());
  out.insert(out.end(), children.begin(), children.end());
  return out;
}

}  // namespace qm::life
