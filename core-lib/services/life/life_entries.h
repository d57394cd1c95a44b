// The entries of the life story: where each period's note lives, the event
// notes, the chapters of eras.md, loading the entry of a label, splitting an
// entry's body into its draft and working sections, and the summary that a
// piece listing sends.
//
//   auto events = list_life_events(life_dir);
//   auto eras = read_life_eras(life_dir, today);
//   auto entry = load_life_entry(life_dir, "2024-03", events, eras);  // none: no such period
//
// `life_dir` is the folder "life" of the notes folder (life_notes_dir()).
// Nothing here fails: missing or bad notes give empty parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core-lib/services/life/life_notes.h"
#include "core-lib/services/life/life_pieces.h"

namespace qm::life {

struct LifeEvent {
  LifePeriod period;
  std::filesystem::path path;
  YamlMap frontmatter;
  std::string body;
};

struct LifeEra {
  LifePeriod period;
  std::string title;
  std::string text;
};

struct LifeEntry {
  LifePeriod period;
  YamlMap frontmatter;
  std::string body;
  std::optional<std::string> title;
  std::optional<std::filesystem::path> path;
};

struct EntryBody {
  std::string draft;
  std::vector<std::pair<std::string, std::string>> sections;
};

std::optional<std::filesystem::path> life_entry_path(const std::filesystem::path& life_dir, const LifePeriod& period);
std::vector<LifeEvent> list_life_events(const std::filesystem::path& life_dir);
std::vector<LifeEra> read_life_eras(const std::filesystem::path& life_dir, CivilDate today);
std::optional<LifeEntry> load_life_entry(const std::filesystem::path& life_dir, std::string_view label,
                                         const std::vector<LifeEvent>& events, const std::vector<LifeEra>& eras);

EntryBody split_entry_sections(std::string_view body);
// "edited", "drafted", "outline" or "archive".
std::string entry_status(const YamlMap& frontmatter);
models::LifePiece life_entry_summary(const LifeEntry& entry, models::PieceCounts counts);

// The labels below a period: eras of the whole life, events of a year or a
// month, then the child periods newest first (days of a week or span oldest
// first).
std::vector<std::string> child_period_labels(const LifePeriod& period, CivilDate today, std::int32_t first_year,
                                             const std::vector<LifeEvent>& events, const std::vector<LifeEra>& eras);

}  // namespace qm::life
