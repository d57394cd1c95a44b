#include "core-lib/services/record_list_steps.h"

#include <ctime>

#include "base/civil_days.h"
#include "base/rfc3339.h"
#include "base/text.h"
#include "decisions/card_frontmatter.h"

namespace qm::services {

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

std::vector<std::pair<std::string, std::string>> join_section_lines(
    std::vector<std::pair<std::string, std::vector<std::string>>> sections) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& [name, lines] : sections) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) joined += '\n';
      joined += lines[i];
    }
    std::string text(base::trim(joined));
    if (!text.empty()) out.emplace_back(std::move(name), std::move(text));
  }
  return out;
}

std::vector<models::RunSummary> keep_running_close_runs(std::vector<models::RunSummary> runs, std::string_view period) {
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
