#include "core-lib/services/record_list_steps.h"

#include <ctime>

#include "core-lib/services/life/era_detection.h"
#include "core-lib/services/setup/help_list_file.h"
#include "core-lib/utils/civil_days.h"
#include "core-lib/utils/rfc3339.h"
#include "core-lib/utils/text.h"
#include "decisions/card_frontmatter.h"

namespace qm::services {

namespace {

NameCounts take_counts(std::map<std::uint32_t, NameCounts>& by_year, std::uint32_t year) {
  auto node = by_year.extract(year);
  return node ? std::move(node.mapped()) : NameCounts{};
}

}  // namespace

std::vector<YearStats> collect_year_stats(std::vector<std::uint32_t> years,
                                          const std::map<std::uint32_t, std::uint64_t>& totals,
                                          std::map<std::uint32_t, NameCounts>& places,
                                          std::map<std::uint32_t, NameCounts>& people) {
  std::vector<YearStats> out;
  out.reserve(years.size());
  for (const std::uint32_t year : years) {
    YearStats stats;
    const auto total = totals.find(year);
    stats.total = total == totals.end() ? 0 : total->second;
    stats.places = take_counts(places, year);
    stats.people = take_counts(people, year);
    stats.dominant_place = life::dominant_place(stats.places, stats.total);
    stats.year = year;
    out.push_back(std::move(stats));
  }
  return out;
}

std::vector<index::OcrCandidate> take_ocr_batch(std::vector<index::OcrCandidate> photos,
                                                const std::set<std::string>& skip, std::size_t limit) {
  std::vector<index::OcrCandidate> batch;
  for (index::OcrCandidate& photo : photos) {
    if (batch.size() >= limit) break;
    if (skip.contains(photo.file_path)) continue;
    batch.push_back(std::move(photo));
  }
  return batch;
}

bool setup_card_answered_since(const std::vector<CardText>& cards, const LocalTime& since) {
  for (const auto& [stem, text] : cards) {
    if (stem != kNotFinishedCard || decisions::frontmatter_field(text, "status") != "answered") continue;
    const std::optional<std::string> answered_at = decisions::frontmatter_field(text, "answered_at");
    if (!answered_at) continue;
    auto zoned = utils::parse_rfc3339_zoned(utils::trim(*answered_at));
    if (!zoned) continue;
    // The answer's wall-clock time as the computer's zone gives it.
    const utils::LocalReading local = utils::local_reading_or_zero(zoned->utc.seconds);
    const LocalTime at{local.days(), local.seconds_of_day()};
    if (at >= since) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> join_section_lines(
    std::vector<std::pair<std::string, std::vector<std::string>>> sections) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [name, lines] : sections) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) joined += '\n';
      joined += lines[i];
    }
    std::string text(utils::trim(joined));
    if (!text.empty()) out.emplace_back(std::move(name), std::move(text));
  }
  return out;
}

std::vector<models::RunSummary> keep_running_close_runs(std::vector<models::RunSummary> runs,
                                                        std::string_view period) {
  std::erase_if(runs, [&](const models::RunSummary& run) { return run.period != period || run.status != "running"; });
  return runs;
}

std::vector<std::pair<std::string, std::string>> names_from_front_matter(
    std::vector<std::pair<std::string, std::string>> notes) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(notes.size());
  for (auto& [key, text] : notes) {
    std::optional<std::string> name = decisions::frontmatter_field(text, "name");
    std::string shown = name ? std::move(*name) : key;
    out.emplace_back(std::move(key), std::move(shown));
  }
  return out;
}

std::vector<std::string> workstream_names_of_area(std::vector<models::WorkstreamSummary> workstreams,
                                                  std::string_view area) {
  std::vector<std::string> names;
  for (models::WorkstreamSummary& w : workstreams)
    if (w.area && *w.area == area) names.push_back(std::move(w.name));
  return names;
}

}  // namespace qm::services
